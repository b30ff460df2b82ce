// A DAW session through the built .vst3: bounces under a play head, typed values, and saved
// states that come back exactly.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "BuiltPlugin.h"
#include "../support/CommaLocale.h"
#include "../support/TestTransport.h"

#include <cmath>
#include <vector>

namespace
{
// The built plug-in, prepared as a host prepares it before playing.
std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
{
    auto instance = kdvtest::loadBuiltPlugin (rate, block);

    if (instance != nullptr)
        instance->prepareToPlay (rate, block);

    return instance;
}

using kdvtest::ourParameterNames;
using kdvtest::parameterNamed;

void processSilence (juce::AudioPluginInstance& p, int samples, int block)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (int done = 0; done < samples; done += block)
    {
        buffer.setSize (2, std::min (block, samples - done), false, false, true);
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

// The host's transport, as the plug-in reads it through the VST3 process context.
using Transport = kdvtest::TestTransport;

// Half a second of drum-like hits at -6 dBFS: sharp noise bursts over a low thump.
const std::vector<float>& region()
{
    static const auto samples = []
    {
        std::vector<float> s (24000);
        juce::Random random (5);

        for (size_t i = 0; i < s.size(); ++i)
        {
            const auto t = (double) (i % 4000);
            const auto envelope = std::exp (-t / 700.0);
            s[i] = (float) (0.5 * envelope * (0.6 * (random.nextDouble() * 2.0 - 1.0) + 0.4 * std::sin (0.013 * t)));
        }

        return s;
    }();
    return samples;
}

constexpr int settleSamples = 4800;

struct Bounce
{
    bool withTransport = true;
    bool playing = true;
    int idleSamples = 0;          // silence the host ran through before the bounce, transport stopped
    int idleBlock = 512;
    std::vector<int> blocks { 512 }; // block sizes of the bounce, repeated
    juce::int64 regionStart = 3 * 48000 + 17;
    double rate = 48000.0;
    int countIn = 0;                 // silence played before the region, its times clamped to 0
    double beatsPerMinute = 0.0;     // above 0: the host reports its position in beats too
};

// Renders the region the way a host bounces it, after its count-in if it has one, and returns
// both channels from the region's start on, one after the other.
std::vector<float> bounce (const Bounce& b)
{
    auto p = load (b.rate);
    if (p == nullptr)
        return {};

    Transport transport;
    transport.sampleRate = b.rate;
    transport.beatsPerMinute = b.beatsPerMinute;
    if (b.withTransport)
        p->setPlayHead (&transport);

    // Hard, fast compression, so any shift of the detector's periods shows in the audio.
    parameterNamed (*p, "Threshold").setValueNotifyingHost (0.25f); // -36 dB
    parameterNamed (*p, "Ratio").setValueNotifyingHost (0.7f);
    parameterNamed (*p, "Attack").setValueNotifyingHost (0.0f);
    parameterNamed (*p, "Release").setValueNotifyingHost (0.1f);

    // The session as the user left it: settings in place long before the bounce, the
    // transport stopped somewhere else. Then whatever idle the host happened to run.
    transport.time = 1000;
    transport.playing = false;
    processSilence (*p, settleSamples, 480);
    processSilence (*p, b.idleSamples, b.idleBlock);

    // The host plays the count-in and the region as one stream, in its own block sizes, which
    // need not meet the region's start.
    const auto& region = ::region();
    std::vector<float> input ((size_t) b.countIn, 0.0f);
    input.insert (input.end(), region.begin(), region.end());

    std::vector<float> output (input.size() * 2);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    transport.time = b.regionStart - b.countIn;
    transport.clampsNegativeToZero = true;
    transport.playing = b.playing;

    for (size_t start = 0, k = 0; start < input.size(); ++k)
    {
        const auto n = std::min ((size_t) b.blocks[k % b.blocks.size()], input.size() - start);
        buffer.setSize (2, (int) n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, (int) n);

        p->processBlock (buffer, midi);

        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, output.begin() + (long) start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, output.begin() + (long) (input.size() + start));
        start += n;

        if (b.playing)
            transport.time += (juce::int64) n;
    }

    std::vector<float> fromRegionStart;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto channelStart = output.begin() + (long) ((size_t) ch * input.size());
        fromRegionStart.insert (fromRegionStart.end(), channelStart + b.countIn, channelStart + (long) input.size());
    }

    return fromRegionStart;
}
} // namespace

TEST (Session, BouncesOfTheSameRegionAreIdenticalWhateverRanBefore)
{
    const auto reference = bounce ({});
    ASSERT_FALSE (reference.empty());

    Bounce afterIdle;
    afterIdle.idleSamples = 1000;
    afterIdle.idleBlock = 100;
    afterIdle.blocks = { 37, 512, 200, 1, 300 };

    Bounce otherBlocks;
    otherBlocks.idleSamples = 4801;
    otherBlocks.idleBlock = 480;
    otherBlocks.blocks = { 64, 441 };

    Bounce otherStart; // a region that starts on a period boundary of the timeline
    otherStart.regionStart = 3 * 48000;
    otherStart.idleSamples = 5;

    EXPECT_TRUE (bounce (afterIdle) == reference);
    EXPECT_TRUE (bounce (otherBlocks) == reference);
    EXPECT_TRUE (bounce (otherStart) == bounce ({ true, true, 0, 512, { 333 }, 3 * 48000 }));

    // The same idle without a transport moves the detector's periods against the audio, and
    // with this material that is audible: the comparisons above could fail.
    Bounce untimed = afterIdle;
    untimed.withTransport = false;
    Bounce untimedFresh;
    untimedFresh.withTransport = false;
    EXPECT_FALSE (bounce (untimed) == bounce (untimedFresh));
}

// A count-in or pre-roll before bar 1, whose negative times JUCE's VST3 client reports as 0:
// from bar 1 on, the bounce is the one without a count-in, whatever its length and the host's
// block sizes, also where the block size changes at bar 1 or a block straddles it.
TEST (Session, ACountInLeavesTheBounceFromBar1AsWithoutIt)
{
    for (const std::vector<int>& blocks : { std::vector<int> { 441 }, { 64 }, { 441, 64, 100 } })
    {
        Bounce withoutCountIn;
        withoutCountIn.rate = 44100.0;
        withoutCountIn.regionStart = 0;
        withoutCountIn.beatsPerMinute = 120.0;
        withoutCountIn.blocks = blocks;

        const auto reference = bounce (withoutCountIn);
        ASSERT_FALSE (reference.empty());

        for (const int countIn : { 4410, 4417 })
        {
            SCOPED_TRACE ("blocks from " + std::to_string (blocks.front()) + ", count-in " + std::to_string (countIn));
            auto withCountIn = withoutCountIn;
            withCountIn.countIn = countIn;
            EXPECT_TRUE (bounce (withCountIn) == reference);
        }
    }
}

// With no transport, or one that is stopped, the periods run on from the preparation as they
// always have: after N samples of idle they stand where a bounce from timeline position N puts them.
TEST (Session, WithoutAPlayingTransportThePeriodsRunOnFromThePreparation)
{
    Bounce fromPositionN;
    fromPositionN.regionStart = settleSamples + 1000;

    Bounce untimed;
    untimed.withTransport = false;
    untimed.idleSamples = 1000;
    untimed.idleBlock = 128;
    untimed.blocks = { 256, 100 };

    Bounce stopped = untimed;
    stopped.withTransport = true;
    stopped.playing = false;

    const auto expected = bounce (fromPositionN);
    EXPECT_TRUE (bounce (untimed) == expected);
    EXPECT_TRUE (bounce (stopped) == expected);
}

// What a user types into the host's value field, read in the units the parameter shows, the
// same in the "C" locale and in one with a decimal comma (Qt and GTK hosts switch the process
// to the user's locale).
TEST (Session, TypedValuesAreReadInTheUnitsShownInEveryLocale)
{
    struct Typed { const char* name; const char* text; const char* shown; };

    const Typed cases[] {
        { "Threshold", "-20", "-20.0 dB" },       { "Threshold", "-20 dB", "-20.0 dB" },
        { "Threshold", "-20dB", "-20.0 dB" },     { "Output", "+3 dB", "3.0 dB" },
        { "Threshold", "-18.5 dB", "-18.5 dB" },  { "Ratio", "2.5", "2.5:1" },
        { "Ratio", "4:1", "4.0:1" },              { "Ratio", "4", "4.0:1" },
        { "Attack", "5 ms", "5.0 ms" },           { "Attack", "0.0015 s", "1.5 ms" },
        { "Release", "0.2 s", "200 ms" },         { "Release", "1.5s", "1500 ms" },
        { "Side-chain HPF", "80 Hz", "80 Hz" },   { "Side-chain HPF", "Off", "Off" },
        { "Side-chain HPF", "0.1 kHz", "100 Hz" },{ "Mix", "50 %", "50 %" },
        { "Mix", "50%", "50 %" },                 { "Knee", "3", "3.0 dB" },
        { "Colour", "tape", "Tape" },             { "Colour", "WARM", "Warm" },
        { "Colour", "Clean", "Clean" },           { "Auto make-up", "off", "Off" },
        { "Auto make-up", "On", "On" },
        // The typeset minus (U+2212), and dBFS for the threshold, a level against full scale.
        { "Threshold", "\xe2\x88\x92" "20", "-20.0 dB" }, { "Threshold", "-20 dBFS", "-20.0 dB" },
        { "Output", "\xe2\x88\x92" "3 dB", "-3.0 dB" },
        // Beyond the range: the nearer end, however far beyond (even beyond a float's range).
        { "Output", "+30 dB", "12.0 dB" },        { "Release", "5 s", "1500 ms" },
        { "Threshold", "1e38", "0.0 dB" },        { "Threshold", "1e300", "0.0 dB" },
        { "Threshold", "-1e300 dB", "-48.0 dB" }, { "Threshold", "-1e400", "-48.0 dB" },
        // Unreadable: the value stays as it is (here the defaults).
        { "Threshold", "loud", "-18.0 dB" },      { "Threshold", "-20 Hz", "-18.0 dB" },
        { "Colour", "Tapey", "Clean" },           { "Auto make-up", "maybe", "On" },
        { "Threshold", "-20,5", "-18.0 dB" },     { "Threshold", "nan", "-18.0 dB" },
        // Units that are not the parameter's, however they are spelled in UTF-8.
        { "Attack", "5 \xc2\xb5s", "10 ms" },     { "Mix", "50\xc2\xa0%", "100 %" },
        { "Knee", "3 dBFS", "6.0 dB" },
    };

    auto p = load();
    ASSERT_NE (p, nullptr);

    const auto readTable = [&]
    {
        for (const auto& c : cases)
        {
            const auto text = juce::String (juce::CharPointer_UTF8 (c.text));
            SCOPED_TRACE (juce::String (c.name) + " <- \"" + text + "\"");
            auto& q = parameterNamed (*p, c.name);
            EXPECT_EQ (q.getText (q.getValueForText (text), 64).trim(), juce::String (c.shown));
        }

        // Whatever the plug-in shows can be typed back.
        for (const auto& name : ourParameterNames())
        {
            auto& q = parameterNamed (*p, name);
            for (const float normalised : { 0.0f, 0.137f, 0.5f, 0.861f, 1.0f })
            {
                const auto shown = q.getText (normalised, 64).trim();
                SCOPED_TRACE (name + " shows \"" + shown + "\"");
                EXPECT_EQ (q.getText (q.getValueForText (shown), 64).trim(), shown);
            }
        }

        // Unreadable text keeps the current value, not the default.
        auto& threshold = parameterNamed (*p, "Threshold");
        threshold.setValueNotifyingHost (0.25f);
        processSilence (*p, 64, 64);
        EXPECT_EQ (threshold.getText (threshold.getValueForText ("loud"), 64).trim(), "-36.0 dB");
        threshold.setValueNotifyingHost (threshold.getDefaultValue());
        processSilence (*p, 64, 64);
    };

    {
        SCOPED_TRACE ("C locale");
        readTable();
    }

    kdvtest::ScopedCommaLocale commaLocale;
    ASSERT_TRUE (kdvtest::ScopedCommaLocale::isActive()) << "no locale with a decimal comma could be set up";
    SCOPED_TRACE ("locale with a decimal comma");
    readTable();
}

// A host that sets any raw value on the switch, saves, sets another and restores reads back
// exactly what it saved, for every parameter.
TEST (Session, SaveAndRestoreReturnEveryNormalisedValueExactly)
{
    auto p = load();
    auto fresh = load();
    ASSERT_TRUE (p != nullptr && fresh != nullptr);

    juce::Random random (3);
    const auto setAll = [&] (float autoValue)
    {
        for (const auto& name : ourParameterNames())
            parameterNamed (*p, name).setValueNotifyingHost (name == "Auto make-up" ? autoValue : random.nextFloat());
        processSilence (*p, 64, 64);
    };

    setAll (0.958f);
    juce::MemoryBlock saved;
    p->getStateInformation (saved);

    // What the saved state stands for, as another instance reads it back.
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());

    setAll (0.505f);
    p->setStateInformation (saved.getData(), (int) saved.getSize());

    for (const auto& name : ourParameterNames())
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (parameterNamed (*p, name).getValue(), parameterNamed (*fresh, name).getValue());
    }

    EXPECT_EQ (parameterNamed (*p, "Auto make-up").getValue(), 1.0f);

    // And off comes back as exactly 0 over a raw in-between value too.
    setAll (0.3f);
    p->getStateInformation (saved);
    setAll (0.2f);
    p->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (parameterNamed (*p, "Auto make-up").getValue(), 0.0f);
}
