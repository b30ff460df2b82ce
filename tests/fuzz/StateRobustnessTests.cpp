// Saved states: whatever the plug-in saves restores to the same values and name, and nothing a
// hostile or damaged project file holds crashes it or leaves a parameter outside its range.

#include "StateInputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace
{
using kdvstate::rangeViolations;
using kdvstate::restore;
using kdvstate::save;
using kdvstate::values;

const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

juce::String param (const juce::String& id, const juce::String& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

juce::String document (const juce::String& children, const juce::String& preset = "Kick: punch")
{
    return header + "<KDVCompressor preset=\"" + preset + "\">" + children + "</KDVCompressor>";
}

// After any restore: every value legal, the audio finite, and a save restoring to the same.
void expectSoundState (cp::Processor& p)
{
    EXPECT_EQ (rangeViolations (p), "");

    cp::Processor copy;
    restore (copy, save (p));
    EXPECT_EQ (values (copy), values (p));
    EXPECT_EQ (copy.presetName(), p.presetName());

    juce::AudioBuffer<float> audio (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        audio.setSample (0, i, (i & 16) != 0 ? 0.9f : -0.9f);
        audio.setSample (1, i, 0.5f);
    }
    juce::MidiBuffer midi;
    p.processBlock (audio, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));
}

TEST (StateRoundTrip, EveryRealStateRestoresToTheSameValuesAndName)
{
    for (const auto& state : kdvstate::realStates())
    {
        cp::Processor source, target;
        restore (source, state);
        target.loadPreset (4);

        restore (target, save (source));
        EXPECT_EQ (values (target), values (source));
        EXPECT_EQ (target.presetName(), source.presetName());

        // A restored state saves again as the very same block.
        EXPECT_TRUE (save (source) == state);
    }
}

// Random settings with every parameter anywhere in its travel, and preset names holding the
// characters XML must escape, carried from one instance to another and back.
TEST (StateRoundTrip, RandomSettingsAndAwkwardNamesSurviveTwoTrips)
{
    const juce::String names[] = { "Init", "", "a \"quoted\" <name> & more",
                                   juce::String (juce::CharPointer_UTF8 ("\xc3\x9c" "n" "\xc3\xaf" "c" "\xc3\xb8" "d" "\xc3\xa9 \xe2\x9c\x93")),
                                   juce::String::repeatedString ("long ", 400), "line\nbreak\ttab" };
    juce::Random random (42);

    for (int round = 0; round < 60; ++round)
    {
        cp::Processor a, b;
        for (int k = 0; k < cp::Processor::paramIds().size(); ++k)
            kdvstate::setNormalised (a, k, random.nextFloat());

        const auto& name = names[round % (int) std::size (names)];
        a.apvts.state.setProperty ("preset", name, nullptr);

        restore (b, save (a));
        EXPECT_EQ (values (b), values (a));
        EXPECT_EQ (b.presetName(), name);

        restore (a, save (b));
        EXPECT_EQ (values (a), values (b));
        EXPECT_EQ (a.presetName(), name);
    }
}

// Every parameter given each hostile value in turn: the value must come out finite and in its
// range, out-of-range numbers at the nearer end, and text that is no plain finite number a
// float can hold leaves the parameter at its default.
TEST (HostileState, ExtremeAndUnreadableValuesLeaveEveryParameterInRange)
{
    constexpr int start = -1, end = 1, anywhere = 0, byDefault = 2;

    struct Case
    {
        const char* text;
        int where;
    };
    const Case cases[] = { { "1e30", end }, { "-1e30", start }, { "3.4028235e38", end }, { "-3.4028235e38", start },
                           { " 1e30 ", end }, { "1e-45", anywhere }, { "1e-400", anywhere },
                           { "inf", byDefault }, { "-inf", byDefault }, { "nan", byDefault }, { "-nan", byDefault },
                           { "NaN", byDefault }, { "", byDefault }, { "abc", byDefault }, { "0x7f", byDefault },
                           { "12 34", byDefault }, { "1e39", byDefault }, { "-1e300", byDefault }, { "1e400", byDefault },
                           { "2,5", byDefault }, { "\xe2\x88\x92" "5", byDefault }, // U+2212 minus sign
                           // Found by the fuzzer: JUCE's own reader overflows an int on this exponent.
                           { "8.0221e-4522222222222222222222222222222", anywhere },
                           { "8.0221e+4522222222222222222222222222222", byDefault } };

    for (const auto& id : cp::Processor::paramIds())
    {
        for (const auto& c : cases)
        {
            const auto text = juce::String (juce::CharPointer_UTF8 (c.text));
            SCOPED_TRACE (id + " = \"" + text + "\"");
            cp::Processor p;
            kdvstate::setNormalised (p, cp::Processor::paramIds().indexOf (id), 0.37f);
            restore (p, kdvstate::blockForText (document (param (id, text))));

            EXPECT_EQ (p.presetName(), "Kick: punch");
            const auto range = p.apvts.getParameterRange (id);
            const auto value = p.apvts.getRawParameterValue (id)->load();

            if (c.where == start)
            {
                EXPECT_EQ (value, range.start);
            }
            else if (c.where == end)
            {
                EXPECT_EQ (value, range.end);
            }
            else if (c.where == byDefault)
            {
                EXPECT_EQ (value, p.apvts.getParameter (id)->convertFrom0to1 (p.apvts.getParameter (id)->getDefaultValue()));
            }

            expectSoundState (p);
        }
    }
}

// The inputs that once broke a restore, as the fuzzer feeds them.
TEST (HostileState, InputsThatOnceBrokeARestoreAreHarmless)
{
    for (const auto& input : kdvstate::regressionInputs())
    {
        cp::Processor p;
        restore (p, kdvstate::decodeFuzzInput (static_cast<const std::uint8_t*> (input.getData()), input.getSize()));
        expectSoundState (p);
    }
}

// Missing, duplicated, unknown and malformed parameter entries.
TEST (HostileState, MissingDuplicatedAndUnknownIdsAreHarmless)
{
    struct Case
    {
        const char* what;
        juce::String children;
        float expectedRatio;
    };
    const Case cases[] = {
        { "no parameters at all", "", 3.0f },
        { "ratio missing", param ("cp_threshold", "-30"), 3.0f },
        { "ratio twice", param ("cp_ratio", "5") + param ("cp_ratio", "9"), 9.0f },
        { "ratio twice, second unreadable", param ("cp_ratio", "5") + param ("cp_ratio", "nan"), -1.0f },
        { "unknown id", param ("cp_nothing", "5") + param ("cp_ratio", "7"), 7.0f },
        { "no id", "<PARAM value=\"12\"/>" + param ("cp_ratio", "6"), 6.0f },
        { "no value", "<PARAM id=\"cp_ratio\"/>", 3.0f },
        { "id of another case", param ("CP_RATIO", "12"), 3.0f },
        { "nested parameter", "<PARAM id=\"cp_mix\" value=\"50\">" + param ("cp_ratio", "11") + "</PARAM>", 3.0f },
        { "foreign element with an id", "<GARBAGE id=\"cp_ratio\" value=\"13\"/>", -1.0f },
        // Found by the fuzzer: the parameter tree reads the first of two equal attributes,
        // while a save writes the last.
        { "value attribute twice", "<PARAM id=\"cp_attack\" value=\"1\" value=\"24\"/>", -1.0f },
        { "id attribute twice", "<PARAM id=\"cp_attack\" id=\"cp_ratio\" value=\"7\"/>", -1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cp::Processor p;
        restore (p, kdvstate::blockForText (document (c.children)));

        if (c.expectedRatio > 0.0f)
        {
            EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("cp_ratio")->load(), c.expectedRatio);
        }

        expectSoundState (p);
    }
}

// The root's own attribute twice: the name in force must be the one a save writes.
TEST (HostileState, PresetNameGivenTwiceRoundTrips)
{
    cp::Processor p;
    restore (p, kdvstate::blockForText (header + "<KDVCompressor preset=\"Init\" preset=\"Kick: punch\">"
                                        + param ("cp_ratio", "5") + "</KDVCompressor>"));
    expectSoundState (p);
}

// Blocks a damaged file might hold; none of them may change anything.
TEST (HostileState, DamagedBlocksChangeNothing)
{
    cp::Processor reference;
    reference.loadPreset (9);
    const auto good = save (reference);

    std::vector<juce::MemoryBlock> blocks;
    blocks.emplace_back (good.getData(), good.getSize() / 2);       // cut in half
    blocks.emplace_back (good.getData(), (size_t) 8);               // header only

    // Size fields pointing beyond the data, or cutting the text short.
    for (const juce::uint32 size : { 0xffffffffu, 0x7fffffffu, 0x80000000u, (juce::uint32) good.getSize(), 10u, 0u })
    {
        auto b = good;
        const juce::uint32 le = juce::ByteOrder::swapIfBigEndian (size);
        b.copyFrom (&le, 4, 4);
        blocks.push_back (b);
    }

    for (const juce::uint8 flip : { 0x57, 0xff })    // the magic replaced, and every bit of its first byte flipped
    {
        auto wrongMagic = good;
        wrongMagic[0] = flip == 0xff ? (char) (good[0] ^ 0xff) : (char) flip;
        blocks.push_back (wrongMagic);
    }

    blocks.emplace_back();                                              // empty
    juce::MemoryBlock huge (64 * 1024 * 1024);                          // a good header, then 64 MB of text
    huge.fillWith (0x41);
    huge.copyFrom (good.getData(), 0, 8);
    blocks.push_back (huge);

    blocks.push_back (kdvstate::blockForText (header + "<KDVCompressor preset=\"x\">" + param ("cp_ratio", "9")));
    blocks.push_back (kdvstate::blockForText (header + "<OtherPlugin preset=\"Kick: punch\">" + param ("cp_ratio", "9") + "</OtherPlugin>"));
    blocks.push_back (kdvstate::blockForText (header + "<OtherPlugin preset=\"Init\">" + param ("cp_ratio", "9") + "</OtherPlugin>"));
    const char bomAndJunk[] = "\xef\xbb\xbf<<<>>>&&&";
    blocks.push_back (kdvstate::blockForText (bomAndJunk, sizeof bomAndJunk - 1));

    juce::Random random (17);
    for (int n = 0; n < 20; ++n)
    {
        juce::MemoryBlock noise ((size_t) random.nextInt (2000));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        blocks.push_back (noise);
    }

    juce::MemoryBlock longNoise (4096);
    juce::Random (42).fillBitsRandomly (longNoise.getData(), longNoise.getSize());
    blocks.push_back (longNoise);

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        SCOPED_TRACE ("block " + std::to_string (i));
        cp::Processor p;
        p.loadPreset (9);
        kdvstate::setNormalised (p, 0, 0.25f);
        const auto before = values (p);

        restore (p, blocks[i]);
        EXPECT_EQ (values (p), before);
        EXPECT_EQ (p.presetName(), "Kick: punch");
    }

    cp::Processor p;
    p.setStateInformation (nullptr, 100);
    p.setStateInformation (good.getData(), -5);
    EXPECT_EQ (p.presetName(), "Init");
}

// Found by the fuzzer: bytes that are not UTF-8 (0xff starts no sequence) led JUCE's XML
// parser to step past the end of the text. Under AddressSanitizer any such read fails here.
TEST (HostileState, TextThatIsNotUtf8IsHarmless)
{
    const std::string prefix = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><KDVCompressor preset=\"x\">"
                               "<PARAM id=\"cp_ratio\" value=\"5\"/>";
    const std::string tails[] = { "\xff\xff", "</KDVCompressor>\xff", "<PARAM id=\"cp_mix\" value=\"\xff\"/>\xfe",
                                  "\xc3", "\x80\x80</KDVCompressor>", "\xf4\x90\x80\x80</KDVCompressor>" };

    for (const auto& tail : tails)
    {
        SCOPED_TRACE (juce::String::toHexString (tail.data(), (int) tail.size()));
        const auto text = prefix + tail;

        cp::Processor p;
        restore (p, kdvstate::blockForText (text.data(), text.size()));
        expectSoundState (p);
    }
}

// Found by the fuzzer: a processing instruction inside the document followed by text sends
// JUCE's XML parser round the same spot for ever (it skips the instruction as white space,
// then rolls back to it to read the text). A host restoring such a file would hang, so the
// restore runs on a watchdog here and a hang fails the run instead of stalling it.
TEST (HostileState, ProcessingInstructionInsideTheDocumentDoesNotHang)
{
    const juce::String documents[] = {
        header + "<KDVCompressor preset=\"x\"><?pi?>text</KDVCompressor>",
        header + "<KDVCompressor preset=\"x\">" + param ("cp_ratio", "5") + header + "junk</KDVCompressor>",
        header + "<KDVCompressor preset=\"x\"> <?a b?> tail",
    };

    for (const auto& text : documents)
    {
        SCOPED_TRACE (text);
        cp::Processor p;
        const auto block = kdvstate::blockForText (text);

        auto restoring = std::async (std::launch::async, [&] { restore (p, block); });
        if (restoring.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
            std::fprintf (stderr, "restoring a state with a processing instruction hangs\n");
            std::_Exit (1);
        }

        expectSoundState (p);
    }
}

// A file nested far deeper than any state the plug-in writes: the parser must not run out of
// stack (hosts often restore on threads with small stacks).
TEST (HostileState, DeeplyNestedDocumentIsHarmless)
{
    for (const int depth : { 100, 10000, 200000 })
    {
        SCOPED_TRACE (depth);
        juce::String text = header + "<KDVCompressor preset=\"deep\">";
        text << juce::String::repeatedString ("<PARAM id=\"cp_ratio\" value=\"4\">", depth)
             << juce::String::repeatedString ("</PARAM>", depth) << "</KDVCompressor>";

        cp::Processor p;
        restore (p, kdvstate::blockForText (text));
        expectSoundState (p);
    }
}
} // namespace
