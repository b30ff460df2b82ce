// Latency compensation, formats and channel counts: with the compressor and colour stage
// neutral (ratio 1, Clean, mix 100 %, output 0 dB) the processor is a pure delay, so a
// compensated render must give back the input exactly, at the same length.

#include "RenderToolFixture.h"

namespace
{
struct AlignmentCase
{
    const char* name;
    RenderToolTest::Format format;
    int numChannels;
    double sampleRate;
    int blockSize;
    bool floatOutput;
};

const AlignmentCase alignmentCases[] {
    { "WavMono48kFloat",       RenderToolTest::Format::wav,  1, 48000.0, 512,  true },
    { "WavStereo44k1Block333", RenderToolTest::Format::wav,  2, 44100.0, 333,  true },
    { "AiffStereo96k24Bit",    RenderToolTest::Format::aiff, 2, 96000.0, 64,   false },
    { "FlacMono48kBlock4096",  RenderToolTest::Format::flac, 1, 48000.0, 4096, false },
    { "FlacStereo48k24Bit",    RenderToolTest::Format::flac, 2, 48000.0, 512,  false },
};

void PrintTo (const AlignmentCase& c, std::ostream* os) { *os << c.name; }

// Impulses every 997 frames (and on the first and last frame), alternating +0.5 and -0.25,
// which 24-bit and float both hold exactly. The right channel's train is offset, so a
// swapped or shifted channel shows.
float impulseTrain (int ch, int i, int length)
{
    const int offset = ch * 311;
    if (i == 0 || i == length - 1 || (i >= offset && (i - offset) % 997 == 0))
        return ((i / 997) % 2 == 0) ? 0.5f : -0.25f;
    return 0.0f;
}

class AlignmentTest : public RenderToolTest, public ::testing::WithParamInterface<AlignmentCase> {};

TEST_P (AlignmentTest, NeutralRenderGivesBackTheInputSampleForSample)
{
    const auto& c = GetParam();
    constexpr int length = 50021; // several thread hand-overs, and not a whole number of blocks
    const auto extension = c.format == Format::wav ? ".wav" : c.format == Format::aiff ? ".aiff" : ".flac";
    const auto input = file (juce::String ("impulses") + extension);
    writeAudio (input, c.format, c.numChannels, c.sampleRate, 24, length,
                [] (int ch, int i) { return impulseTrain (ch, i, length); });

    juce::StringArray args { input.getFileName(), "out.wav", "--set", "ratio=1", "--set", "colour=Clean",
                             "--set", "mix=100", "--set", "output=0", "--block", juce::String (c.blockSize) };
    if (c.floatOutput)
        args.add ("--float");

    const auto run = render (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.isEmpty()) << "no progress bar when stderr is not a terminal: " << run.err;

    // The processor does delay the signal, so equality below really tests the compensation.
    EXPECT_GT (summaryNumber (run.out, "latency", "latency"), 0.0) << run.out;

    const auto in = readAudio (input);
    const auto out = readAudio (file ("out.wav"));
    ASSERT_TRUE (in.ok && out.ok);

    EXPECT_EQ (out.sampleRate, c.sampleRate);
    EXPECT_EQ (out.samples.getNumChannels(), c.numChannels);
    EXPECT_EQ (out.isFloat, c.floatOutput);
    EXPECT_EQ (out.bitsPerSample, c.floatOutput ? 32 : 24);
    ASSERT_EQ (out.samples.getNumSamples(), length);

    int mismatches = 0, firstMismatch = -1;
    for (int ch = 0; ch < c.numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            if (out.samples.getSample (ch, i) != in.samples.getSample (ch, i) && mismatches++ == 0)
                firstMismatch = i;

    EXPECT_EQ (mismatches, 0) << "first at frame " << firstMismatch;
}

INSTANTIATE_TEST_SUITE_P (Render, AlignmentTest, ::testing::ValuesIn (alignmentCases),
                          [] (const ::testing::TestParamInfo<AlignmentCase>& p) { return std::string (p.param.name); });

TEST_F (RenderToolTest, FloatOutputKeepsPeaksAboveFullScaleThatTwentyFourBitClips)
{
    writeWav (file ("loud.wav"), 2, 48000.0, 24000, [] (int, int i) { return 0.9f * (float) std::sin (0.03 * i); });

    // No compression, +12 dB at the output: peaks near +11 dBFS.
    const juce::StringArray settings { "--set", "ratio=1", "--set", "output=12", "--quiet" };

    auto args = settings;
    args.insert (0, "loud.wav");
    args.insert (1, "float.wav");
    args.add ("--float");
    ASSERT_EQ (render (args).exitCode, 0);

    args = settings;
    args.insert (0, "loud.wav");
    args.insert (1, "int.wav");
    const auto intRun = render (args);
    ASSERT_EQ (intRun.exitCode, 0);

    const auto floatOut = readAudio (file ("float.wav"));
    const auto intOut = readAudio (file ("int.wav"));
    ASSERT_TRUE (floatOut.ok && intOut.ok);
    EXPECT_GT (floatOut.samples.getMagnitude (0, floatOut.samples.getNumSamples()), 3.0f);
    EXPECT_LE (intOut.samples.getMagnitude (0, intOut.samples.getNumSamples()), 1.0f);

    // Without --quiet the summary tells of the clipping too; --quiet leaves only the warning.
    args.removeString ("--quiet");
    args.set (1, "int2.wav");
    const auto loudRun = render (args);
    EXPECT_TRUE (loudRun.out.contains ("clipped")) << loudRun.out;
    EXPECT_TRUE (intRun.out.isEmpty()) << "--quiet prints no summary";
    EXPECT_TRUE (intRun.err.startsWith ("kdv-render: warning: \"int.wav\": ") && intRun.errLines().size() == 1) << intRun.err;
}

} // namespace
