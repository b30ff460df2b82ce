// Every way a render can be refused: one clear line on stderr, a non-zero exit, the input
// untouched, and no output (a previous OUT stays exactly as it was; no temporary is left).

#include "RenderToolFixture.h"

#include <cmath>

namespace
{
// Drives the render tool through a table of commands that must fail, one parameterised test
// instance for each row. A row's callback puts the damaged or aliased files it needs into the test
// directory and returns the arguments; the shared test body then runs the tool and compares exit
// code, messages and files with what the row expects. The order in that body matters: the good
// input is written first, because several callbacks copy, truncate or link it. A new refusal
// normally needs just a new row.
struct BadInput
{
    const char* name;
    // Called from the test body once in.wav exists in dir, not when the table is built. The names
    // returned are relative, so they count on the tool running in dir.
    std::function<juce::StringArray (const juce::File& dir)> prepare; // makes files, returns the arguments
    // In this table 1 goes with an input that cannot be read or rendered, and 2 with a command
    // line that is refused, including an output that is the input.
    int exitCode;
    // Each part must occur somewhere in stderr; their order is not checked, so the wording between
    // them can change freely.
    std::vector<const char*> messageParts;
    // Set where the output argument leads to in.wav itself. No previous out.wav is then planted or
    // checked; the comparison of the input's bytes covers the output too.
    bool outputIsInput = false;
    bool needsNonRoot = false;
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo (const BadInput& c, std::ostream* os) { *os << c.name; }

// The fixed seed gives the same bytes on every run, so a failure on garbage input can be repeated.
// nextInt (256) yields 0 to 255, which covers every byte value.
void writeBytes (const juce::File& f, size_t n, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    juce::MemoryBlock block (n);
    for (size_t i = 0; i < n; ++i)
        static_cast<char*> (block.getData())[i] = (char) random.nextInt (256);
    f.replaceWithData (block.getData(), block.getSize());
}

// Cuts a file short without touching its header, which goes on stating the full length. bytes must
// not exceed the size of from, since that many are read out of the loaded block.
void copyHead (const juce::File& from, const juce::File& to, juce::int64 bytes)
{
    juce::MemoryBlock data;
    from.loadFileAsData (data);
    to.replaceWithData (data.getData(), (size_t) bytes);
}

// The callbacks capture nothing and take all they need from dir, so rows do not depend on each
// other or on their order.
const BadInput badInputs[] {
    { "MissingInput", [] (const juce::File&) { return juce::StringArray { "nothere.wav", "out.wav" }; },
      1, { "nothere.wav", "no such file" } },
    { "InputIsADirectory", [] (const juce::File& d) { d.getChildFile ("adir").createDirectory(); return juce::StringArray { "adir", "out.wav" }; },
      1, { "adir", "directory" } },
    { "UnreadableInput", [] (const juce::File& d)
      {
          // A copy is locked rather than in.wav, which the test itself must still read after the
          // run.
          d.getChildFile ("in.wav").copyFileTo (d.getChildFile ("locked.wav"));
          d.getChildFile ("locked.wav").setReadOnly (true);
          ::chmod (d.getChildFile ("locked.wav").getFullPathName().toRawUTF8(), 0);
          return juce::StringArray { "locked.wav", "out.wav" };
      }, 1, { "locked.wav", "cannot read", "Permission denied" }, false, true },
    { "GarbageWav", [] (const juce::File& d) { writeBytes (d.getChildFile ("noise.wav"), 5000, 1); return juce::StringArray { "noise.wav", "out.wav" }; },
      1, { "noise.wav", "not a valid WAV" } },
    { "GarbageFlac", [] (const juce::File& d) { writeBytes (d.getChildFile ("noise.flac"), 5000, 2); return juce::StringArray { "noise.flac", "out.wav" }; },
      1, { "not a valid FLAC" } },
    { "UnsupportedFormat", [] (const juce::File& d) { d.getChildFile ("song.mp3").replaceWithText ("ID3 not really"); return juce::StringArray { "song.mp3", "out.wav" }; },
      1, { "unsupported format", "WAV, AIFF and FLAC" } },
    { "HeaderAnnouncesMoreThanTheFileHolds", [] (const juce::File& d)
      {
          copyHead (d.getChildFile ("in.wav"), d.getChildFile ("half.wav"), d.getChildFile ("in.wav").getSize() / 2);
          return juce::StringArray { "half.wav", "out.wav" };
      }, 1, { "half.wav", "cut off" } },
    { "DataEndsEarlyDuringTheRender", [] (const juce::File& d)
      {
          // Too few bytes missing for the header check: found only while streaming.
          copyHead (d.getChildFile ("in.wav"), d.getChildFile ("short.wav"), d.getChildFile ("in.wav").getSize() - 12);
          return juce::StringArray { "short.wav", "out.wav" };
      }, 1, { "short.wav", "cut off" } },
    { "ThreeChannels", [] (const juce::File& d)
      {
          // A well-formed file of 4800 frames, a tenth of a second, so the channel count is the
          // one thing to refuse.
          RenderToolTest::writeAudio (d.getChildFile ("surround.wav"), RenderToolTest::Format::wav, 3, 48000.0, 24, 4800,
                                      [] (int, int) { return 0.1f; });
          return juce::StringArray { "surround.wav", "out.wav" };
      }, 1, { "3 channels", "mono and stereo" } },
    { "UnknownPreset", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--preset", "vocal gentle" }; },
      2, { "unknown preset \"vocal gentle\"", "\"Vocal: gentle\"" } },
    { "UnknownParameter", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--set", "treshold=-20" }; },
      2, { "unknown parameter \"treshold\"", "Threshold (cp_threshold)" } },
    { "ValueOutOfRange", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--set", "threshold=-60" }; },
      2, { "Threshold", "out of range", "-48.0 dB to 0.0 dB" } },
    { "ValueUnparsable", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--set", "ratio=fast" }; },
      2, { "Ratio", "not a number", "1.0:1 to 20.0:1" } },
    { "ValueInTheWrongUnit", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--set", "attack=5 dB" }; },
      2, { "Attack", "wrong unit", "1.0 ms to 100 ms" } },
    { "UnknownChoice", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--set", "colour=Tap" }; },
      2, { "Clean, Warm, Tape", "Tape?" } },
    { "SetWithoutValue", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--set", "threshold" }; },
      2, { "ID=VALUE" } },
    { "UnknownOption", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--blok", "64" }; },
      2, { "--blok", "--block" } },
    { "BlockSizeZero", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--block", "0" }; },
      2, { "1 to 65536" } },
    { "OutputFormatNotWritten", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.m4a" }; },
      2, { "must end in", ".wav", ".flac", ".mp3" } },
    { "FloatFlac", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.flac", "--float" }; },
      2, { "--float", "16 or 24-bit" } },
    { "BitrateForALosslessFile", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--bitrate", "128" }; },
      2, { "--bitrate", "MP3" } },
    { "BitrateNotAnMp3Rate", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.mp3", "--bitrate", "100" }; },
      2, { "--bitrate", "32 to 320" } },
    { "FormatForOneFile", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--format", "flac" }; },
      2, { "--format", "batch" } },
    { "PlotWouldOverwriteTheInput", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--plot", "in.wav" }; },
      2, { "--plot", "is the input file" } },
    { "SnapshotNotPng", [] (const juce::File&) { return juce::StringArray { "in.wav", "out.wav", "--snapshot", "editor.jpg" }; },
      2, { "--snapshot", ".png" } },
    { "OutputIsTheInput", [] (const juce::File&) { return juce::StringArray { "in.wav", "in.wav" }; },
      2, { "is the input file" }, true },
    { "OutputIsTheInputByAnotherPath", [] (const juce::File& d)
      {
          // The directory has to exist, or the system could not resolve sub/../in.wav. As text the
          // two arguments differ, so comparing them as strings would miss the match.
          d.getChildFile ("sub").createDirectory();
          return juce::StringArray { "in.wav", "sub/../in.wav" };
      }, 2, { "is the input file" }, true },
    { "OutputIsTheInputThroughASymlink", [] (const juce::File& d)
      {
          // The true lets the call replace a link.wav that is already there.
          d.getChildFile ("in.wav").createSymbolicLink (d.getChildFile ("link.wav"), true);
          return juce::StringArray { "in.wav", "link.wav" };
      }, 2, { "is the input file" }, true },
    { "OutputIsAHardLinkOfTheInput", [] (const juce::File& d)
      {
          ::link (d.getChildFile ("in.wav").getFullPathName().toRawUTF8(), d.getChildFile ("same.wav").getFullPathName().toRawUTF8());
          // A hard link has no target to follow: both names are equal entries for one file, so
          // resolving paths does not reveal it, while comparing file identity does.
          return juce::StringArray { "in.wav", "same.wav" };
      }, 2, { "is the input file" }, true },
};

// TEST_P needs both bases: the fixture supplies the directory and the tool runner, the interface
// supplies GetParam().
class BadInputTest : public RenderToolTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P (BadInputTest, OneLineErrorNonZeroExitAndNoOutput)
{
    const auto& c = GetParam();

    // File permissions do not stop root: the tool runs as a user they stop.
    if (std::string whyNot; c.needsNonRoot && ! runAsUnprivilegedUser (whyNot))
        GTEST_SKIP() << whyNot;

    const auto input = file ("in.wav");
    // One second of valid stereo at half scale, the channels one radian apart, so rows that pass
    // in.wav unchanged fail for their arguments and not for the audio.
    writeWav (input, 2, 48000.0, 48000, [] (int ch, int i) { return 0.5f * (float) std::sin (0.05 * i + ch); });
    juce::MemoryBlock inputBefore;
    input.loadFileAsData (inputBefore);

    // A previous output must survive a refused or failed render byte for byte, even one
    // the command would have replaced.
    auto args = c.prepare (dir);
    // Added last so that it cannot split a row's own arguments: SetWithoutValue becomes "--set
    // threshold --overwrite", where threshold is still what --set receives.
    args.add ("--overwrite");

    // Plain text instead of audio, so even a valid render written over it would show up in the
    // comparison below.
    const juce::String previous = "previous render";
    if (! c.outputIsInput)
        file ("out.wav").replaceWithText (previous);

    const auto run = render (args);

    EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
    // An assertion that ends the test here: with no line or several, the checks on the message's
    // content would only add noise.
    ASSERT_EQ (run.errLines().size(), 1) << run.err;
    EXPECT_TRUE (run.err.startsWith ("kdv-render: error: ")) << run.err;
    for (const auto* part : c.messageParts)
        EXPECT_TRUE (run.err.contains (part)) << "missing \"" << part << "\" in: " << run.err;
    EXPECT_TRUE (run.out.isEmpty()) << run.out;

    juce::MemoryBlock inputAfter;
    input.loadFileAsData (inputAfter);
    EXPECT_TRUE (inputAfter == inputBefore) << "the input was changed";

    if (! c.outputIsInput)
    {
        EXPECT_EQ (file ("out.wav").loadFileAsString(), previous);
    }

    // Applies to every row, also those where out.wav is not checked.
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();
}

// The row's name becomes the last part of the test's name, as in
// Render/BadInputTest.OneLineErrorNonZeroExitAndNoOutput/GarbageWav. GoogleTest therefore needs it
// to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (Render, BadInputTest, ::testing::ValuesIn (badInputs),
                          [] (const ::testing::TestParamInfo<BadInput>& p) { return std::string (p.param.name); });

} // namespace
