// EBU R128 figures on signals whose loudness and true peak are known, in the manner of
// EBU Tech 3341, read from the real executable's JSON. With ratio 1 and auto make-up off
// the processor passes the audio unchanged, so the output must read as the input does.
// The output's figures are those of the file as written, clipped and quantised, as
// libebur128 reads it.

#include "FileLoudness.h"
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
    const auto run = render ({ "--demo", "demo.wav", "--preset", "Mix bus: slow pump", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::var figures;
    ASSERT_TRUE (juce::JSON::parse (run.out.trim(), figures).wasOk()) << run.out;

    const auto in = (double) figures["input"]["loudness_range_lu"], out = (double) figures["output"]["loudness_range_lu"];
    EXPECT_GT (in, 12.0) << run.out;
    EXPECT_LT (out, in - 5.0) << run.out;
}

using kdvtest::libebur128Figures;

TEST_F (LoudnessTest, OutputFiguresAreThoseOfTheWrittenFileClippedIn24Bit)
{
    // A drum-like stem peaking at -0.9 dBFS, raised 9 dB on the way out: the 24-bit file
    // clips it hard, the float file keeps it.
    writeAudio (file ("stem.wav"), Format::wav, 2, 48000.0, 24, 12 * 48000, [] (int ch, int i)
    {
        const double t = (i % 24000) / 48000.0; // a hit every half second
        const double hit = std::exp (-t * 18.0) * std::sin (2.0 * juce::MathConstants<double>::pi * (55.0 + 30.0 * ch) * t);
        return (float) (0.9 * hit + 0.003 * std::sin (0.37 * i));
    });

    const auto run = render ({ "stem.wav", "out.wav", "--set", "ratio=1", "--set", "auto=off", "--set", "output=9", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::var json;
    ASSERT_TRUE (juce::JSON::parse (run.out.trim(), json).wasOk()) << run.out;
    const auto& output = json["output"];
    const auto written = libebur128Figures (file ("out.wav"));

    EXPECT_NEAR ((double) output["integrated_lufs"], written.integratedLufs, 0.01);
    EXPECT_NEAR ((double) output["loudness_range_lu"], written.rangeLu, 0.01);
    EXPECT_NEAR ((double) output["true_peak_dbtp"], written.truePeakDbtp, 0.05);
    EXPECT_NEAR ((double) output["peak_dbfs"], written.samplePeakDbfs, 0.01);

    // The float file keeps the peaks, and its figures show them.
    const auto floatRun = render ({ "stem.wav", "float.wav", "--set", "ratio=1", "--set", "auto=off", "--set", "output=9", "--float", "--json" });
    ASSERT_EQ (floatRun.exitCode, 0) << floatRun.err;
    juce::var floatJson;
    ASSERT_TRUE (juce::JSON::parse (floatRun.out.trim(), floatJson).wasOk()) << floatRun.out;
    const auto kept = libebur128Figures (file ("float.wav"));
    EXPECT_NEAR ((double) floatJson["output"]["integrated_lufs"], kept.integratedLufs, 0.01);
    EXPECT_NEAR ((double) floatJson["output"]["peak_dbfs"], kept.samplePeakDbfs, 0.01);
    EXPECT_GT (kept.samplePeakDbfs, 7.5);
    EXPECT_GT (kept.integratedLufs, written.integratedLufs + 0.5) << "clipping took no loudness off: the test shows nothing";
}

TEST_F (LoudnessTest, SilenceHasNoLoudnessAndTheSummaryShowsIt)
{
    writeWav (file ("silence.wav"), 1, 48000.0, 48000, [] (int, int) { return 0.0f; });

    const auto figures = measure ("silence.wav");
    EXPECT_TRUE (figures["input"]["integrated_lufs"].isVoid()) << "null below the gate";
    EXPECT_EQ ((double) figures["input"]["peak_dbfs"], -120.0);

    const auto run = render ({ "silence.wav", "summarised.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("loudness below -70 LUFS")) << run.out;
}

} // namespace
