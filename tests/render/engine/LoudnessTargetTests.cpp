// --loudness and --true-peak through the real executable: the written file, measured by
// libebur128, reads the target (0.1 LU where the limiter took under 0.5 dB, 0.5 LU
// otherwise) with its true peak at or under the ceiling, as long as the input; the JSON
// reports what was done, and a batch gives each file its own gain.

#include "RenderToolFixture.h"
#include "HashNoise.h"

#include <ebur128.h>

#include <cmath>
#include <cstdint>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

struct Measured
{
    double lufs = 0, truePeakDb = 0;
    int frames = 0, channels = 0;
};

using kdvtest::noise;

class LoudnessTargetTest : public RenderToolTest
{
protected:
    Measured measureFile (const juce::File& f)
    {
        const auto audio = readAudio (f);
        EXPECT_TRUE (audio.ok) << f.getFullPathName();
        Measured m;
        m.frames = audio.samples.getNumSamples();
        m.channels = audio.samples.getNumChannels();
        auto* st = ebur128_init ((unsigned) m.channels, (unsigned long) audio.sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        std::vector<float> interleaved ((size_t) (m.frames * m.channels));
        for (int i = 0; i < m.frames; ++i)
            for (int ch = 0; ch < m.channels; ++ch)
                interleaved[(size_t) (i * m.channels + ch)] = audio.samples.getSample (ch, i);
        ebur128_add_frames_float (st, interleaved.data(), (size_t) m.frames);
        ebur128_loudness_global (st, &m.lufs);
        double peak = 0.0;
        for (int ch = 0; ch < m.channels; ++ch)
        {
            double p = 0.0;
            ebur128_true_peak (st, (unsigned) ch, &p);
            peak = std::max (peak, p);
        }
        m.truePeakDb = 20.0 * std::log10 (std::max (peak, 1.0e-9));
        ebur128_destroy (&st);
        return m;
    }

    juce::var json (const juce::String& line)
    {
        juce::var object;
        EXPECT_TRUE (juce::JSON::parse (line.trim(), object).wasOk()) << line;
        return object;
    }
};

struct Material
{
    const char* name;
    std::function<float (int ch, int i)> sample;
};

const Material materials[] {
    { "QuietSpeechLike", [] (int ch, int i)
      { return 0.02f * noise (ch, i) * (float) std::abs (std::sin (pi * i / 12000.0)) * ((i / 30000) % 4 != 3 ? 1.0f : 0.0f); } },
    { "LoudDenseMix", [] (int ch, int i)
      { return 0.5f * noise (ch, i) + 0.3f * (float) std::sin (2.0 * pi * 110.0 * i / 48000.0); } },
    { "DrumLikeTransients", [] (int ch, int i)
      {
          const int t = i % 12000;
          return (float) (0.6 * std::exp (-t / 2400.0) * std::sin (2.0 * pi * 70.0 * t / 48000.0) + 0.2 * std::exp (-t / 300.0) * noise (ch, i));
      } },
    { "NeedsHeavyLimiting", [] (int ch, int i) // a quiet tone with loud clicks: the gain lifts the clicks far over the ceiling
      { return 0.02f * (float) std::sin (2.0 * pi * 440.0 * i / 48000.0 + ch) + (i % 9600 < 96 ? 0.9f * (float) std::sin (2.0 * pi * 3000.0 * i / 48000.0) : 0.0f); } },
    { "HitsOverAQuietBed", [] (int ch, int i) // sparse full-scale bursts over a -40 dB tone: some 25 dB of limiting
      { return (i % 96000 < 1440 ? 0.95f * noise (ch, i) : 0.0f) + 0.01f * (float) std::sin (2.0 * pi * 220.0 * i / 48000.0); } },
};

void PrintTo (const Material& m, std::ostream* os) { *os << m.name; }

class LoudnessTargetTable : public LoudnessTargetTest, public ::testing::WithParamInterface<Material> {};

TEST_P (LoudnessTargetTable, WrittenFileReadsTheTargetUnderTheCeiling)
{
    const auto& material = GetParam();
    constexpr int frames = 20 * 48000;
    writeWav (file ("in.wav"), 2, 48000.0, frames, material.sample);

    const auto run = render ({ "in.wav", "out.wav", "--loudness", "-16", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto report = json (run.out);
    const auto& loudness = report["loudness"];

    const auto m = measureFile (file ("out.wav"));
    EXPECT_EQ (m.frames, frames);
    EXPECT_EQ (m.channels, 2);
    // The first pass and the limiter's record, staged beside the output, are gone.
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();

    const auto limited = (double) loudness["limiter"]["max_db"];
    EXPECT_NEAR (m.lufs, -16.0, limited < 0.5 ? 0.1 : 0.5) << "limiter took " << limited << " dB";
    EXPECT_LE (m.truePeakDb, -1.0 + 0.01);

    // The report holds what was done, and the figures of the file as written.
    EXPECT_EQ ((double) loudness["target_lufs"], -16.0);
    EXPECT_EQ ((double) loudness["ceiling_dbtp"], -1.0);
    EXPECT_NEAR ((double) report["output"]["integrated_lufs"], m.lufs, 0.05);
    // The finished file's true peak is the largest that the meters in common use read: at
    // least libebur128's (ffmpeg's reads 0.8 dB more on the full-band noise here), and under
    // the ceiling.
    EXPECT_GE ((double) report["output"]["true_peak_dbtp"], m.truePeakDb - 0.01);
    EXPECT_LE ((double) report["output"]["true_peak_dbtp"], -1.0);
    EXPECT_GE ((double) loudness["limiter"]["share"], 0.0);
    EXPECT_LE ((double) loudness["limiter"]["share"], 1.0);
}

INSTANTIATE_TEST_SUITE_P (Render, LoudnessTargetTable, ::testing::ValuesIn (materials),
                          [] (const auto& param) { return std::string (param.param.name); });

TEST_F (LoudnessTargetTest, BatchGivesEachFileItsOwnGain)
{
    writeWav (file ("quiet.wav"), 2, 48000.0, 10 * 48000, materials[0].sample);
    writeWav (file ("loud.wav"), 2, 48000.0, 10 * 48000, materials[1].sample);

    const auto run = render ({ "quiet.wav", "loud.wav", "--out-dir", "out", "--loudness", "-20", "--true-peak", "-2", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto lines = juce::StringArray::fromLines (run.out.trim());
    ASSERT_EQ (lines.size(), 2);

    const auto quietGain = (double) json (lines[0])["loudness"]["gain_db"];
    const auto loudGain = (double) json (lines[1])["loudness"]["gain_db"];
    EXPECT_GT (quietGain, 10.0);
    EXPECT_LT (loudGain, 0.0);

    for (const auto* name : { "out/quiet.wav", "out/loud.wav" })
    {
        const auto m = measureFile (file (name));
        EXPECT_NEAR (m.lufs, -20.0, 0.1) << name;
        EXPECT_LE (m.truePeakDb, -2.0 + 0.01) << name;
    }
}

TEST_F (LoudnessTargetTest, CeilingAloneKeepsTheLoudnessAndHoldsThePeaks)
{
    // A tone whose loudness the rare bursts over it hardly touch.
    writeWav (file ("in.wav"), 2, 48000.0, 10 * 48000, [] (int ch, int i)
    {
        return 0.1f * (float) std::sin (2.0 * pi * 440.0 * i / 48000.0 + ch)
             + (i % 96000 < 96 ? 0.9f * (float) std::sin (2.0 * pi * 3000.0 * i / 48000.0) : 0.0f);
    });

    const auto plain = render ({ "in.wav", "plain.wav", "--set", "ratio=1", "--set", "auto=off", "--float" });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    const auto run = render ({ "in.wav", "held.wav", "--set", "ratio=1", "--set", "auto=off", "--true-peak", "-3", "--float", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto before = measureFile (file ("plain.wav"));
    const auto after = measureFile (file ("held.wav"));
    ASSERT_GT (before.truePeakDb, -3.0);
    EXPECT_LE (after.truePeakDb, -3.0 + 0.01);
    EXPECT_EQ ((double) json (run.out)["loudness"]["gain_db"], 0.0);
    EXPECT_NEAR (after.lufs, before.lufs, 0.5);
}

TEST_F (LoudnessTargetTest, SilenceGetsNoGain)
{
    writeWav (file ("silence.wav"), 1, 48000.0, 48000, [] (int, int) { return 0.0f; });

    const auto run = render ({ "silence.wav", "out.wav", "--loudness", "-16", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto report = json (run.out);
    EXPECT_EQ ((double) report["loudness"]["gain_db"], 0.0);
    EXPECT_TRUE (report["output"]["integrated_lufs"].isVoid());
    EXPECT_EQ (readAudio (file ("out.wav")).samples.getMagnitude (0, 48000), 0.0f);
}

TEST_F (LoudnessTargetTest, LevelsOutOfRangeAreUsageErrors)
{
    for (const auto& args : { juce::StringArray { "in.wav", "out.wav", "--loudness", "loud" },
                              juce::StringArray { "in.wav", "out.wav", "--loudness", "-80" },
                              juce::StringArray { "in.wav", "out.wav", "--true-peak", "3" } })
    {
        const auto run = render (args);
        EXPECT_EQ (run.exitCode, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (run.err.contains (args[2])) << run.err;
    }
}

} // namespace
