// EBU R128 figures on signals whose loudness and true peak are known, in the manner of
// EBU Tech 3341, read from the real executable's JSON. With ratio 1 and auto make-up off
// the processor passes the audio unchanged, so the output must read as the input does.

#include "RenderToolFixture.h"

#include <cmath>

namespace
{
class LoudnessTest : public RenderToolTest
{
protected:
    juce::var measure (const juce::String& input)
    {
        const auto run = render ({ input, "out.wav", "--set", "ratio=1", "--set", "auto=off", "--float", "--json" });
        EXPECT_EQ (run.exitCode, 0) << run.err;
        juce::var object;
        EXPECT_TRUE (juce::JSON::parse (run.out.trim(), object).wasOk()) << run.out;
        return object;
    }
};

TEST_F (LoudnessTest, StereoSineAtMinus23DbfsReadsMinus23Lufs)
{
    // 20 s of 1 kHz at -23 dBFS in both channels: -23.0 LUFS.
    const double amplitude = std::pow (10.0, -23.0 / 20.0);
    writeAudio (file ("sine.wav"), Format::wav, 2, 48000.0, 32, 20 * 48000, [amplitude] (int, int i)
    {
        return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));
    });

    const auto figures = measure ("sine.wav");

    for (const auto* side : { "input", "output" })
    {
        SCOPED_TRACE (side);
        EXPECT_NEAR ((double) figures[side]["integrated_lufs"], -23.0, 0.1);
        EXPECT_NEAR ((double) figures[side]["loudness_range_lu"], 0.0, 0.1);
        EXPECT_NEAR ((double) figures[side]["true_peak_dbtp"], -23.0, 0.2);
    }
}

TEST_F (LoudnessTest, InterSamplePeakReadsAboveTheSamplePeak)
{
    // A quarter of the sample rate at 45 degrees: every sample sits at 0.707 of the wave's
    // crest, which falls between the samples. Sample peak -9.0 dBFS, true peak -6.0 dBTP.
    writeAudio (file ("isp.wav"), Format::wav, 2, 48000.0, 32, 10 * 48000, [] (int, int i)
    {
        return (float) (0.5 * std::sin (juce::MathConstants<double>::pi * (0.5 * i + 0.25)));
    });

    const auto figures = measure ("isp.wav");

    for (const auto* side : { "input", "output" })
    {
        SCOPED_TRACE (side);
        const auto samplePeak = (double) figures[side]["peak_dbfs"];
        const auto truePeak = (double) figures[side]["true_peak_dbtp"];
        EXPECT_NEAR (samplePeak, -9.03, 0.05);
        EXPECT_GT (truePeak, samplePeak + 2.5);
        EXPECT_NEAR (truePeak, -6.02, 0.5);
    }
}

TEST_F (LoudnessTest, CompressionNarrowsTheLoudnessRange)
{
    // The demo's sections alternate about 20 dB apart; "Mix bus: slow pump" (-30 dB, 6:1) evens them out.
    const auto run = render ({ "demo.wav", "--preset", "Mix bus: slow pump", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::var figures;
    ASSERT_TRUE (juce::JSON::parse (run.out.trim(), figures).wasOk()) << run.out;

    const auto in = (double) figures["input"]["loudness_range_lu"], out = (double) figures["output"]["loudness_range_lu"];
    EXPECT_GT (in, 12.0) << run.out;
    EXPECT_LT (out, in - 5.0) << run.out;
}

TEST_F (LoudnessTest, SilenceHasNoLoudnessAndTheSummaryShowsIt)
{
    writeWav (file ("silence.wav"), 1, 48000.0, 48000, [] (int, int) { return 0.0f; });

    const auto figures = measure ("silence.wav");
    EXPECT_TRUE (figures["input"]["integrated_lufs"].isVoid()) << "null below the gate";
    EXPECT_EQ ((double) figures["input"]["peak_dbfs"], -120.0);

    const auto run = render ({ "silence.wav", "out.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("loudness below -70 LUFS")) << run.out;
}

} // namespace
