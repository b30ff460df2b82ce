// The loudness finish keeps its word on material that breaks naive true-peak limiters
// (full-band noise, noise bursts, a sweep near half the rate) and in every format, lossy
// ones decoded: through the executable, each written file is decoded by ffmpeg and measured
// by libebur128 and by ffmpeg's own ebur128 meter. Where it cannot keep it, it says so:
// a target out of reach is warned and reported.

#include "RenderToolFixture.h"
#include "HashNoise.h"
#include "PlanarEbur128.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr int rate = 48000;
using kdvtest::noise;

struct Signal
{
    const char* name;
    std::function<float (int ch, int i)> sample;
};

const Signal whiteNoise { "white noise at 0.9", [] (int ch, int i) { return 0.9f * noise (ch, i); } };
const Signal noiseBursts { "snare-like noise bursts", [] (int ch, int i)
                           { const int t = i % 24000; return t < 7200 ? 0.9f * noise (ch, i) * (float) std::exp (-t / 1500.0) : 0.0f; } };
const Signal nearNyquistSweep { "a sweep from 18 to 23.9 kHz", [] (int ch, int i)
                                {
                                    const double t = i / (double) rate, length = 8.0;
                                    return (float) (0.5 * std::sin (2.0 * pi * (18000.0 * t + 5900.0 * t * t / (2.0 * length)) + ch));
                                } };
// Speech-like: noise in syllables of a quarter second.
const Signal hotSpeech { "hot speech", [] (int ch, int i) { return 0.9f * noise (ch, i) * (float) std::abs (std::sin (pi * i / 12000.0)); } };
const Signal drums { "drums", [] (int ch, int i)
                     {
                         const int t = i % 12000;
                         return (float) (0.6 * std::exp (-t / 2400.0) * std::sin (2.0 * pi * 70.0 * t / rate)
                                         + 0.35 * std::exp (-t / 300.0) * noise (ch, i));
                     } };

// Files that stop on full sound: where an encoder's end goes wrong, the decoded end shows it.
const Signal sustainedChord { "a chord held to the end", [] (int ch, int i)
                              {
                                  const double t = i / (double) rate;
                                  return (float) (0.3 * std::sin (2.0 * pi * 220.0 * t + ch) + 0.3 * std::sin (2.0 * pi * 331.0 * t)
                                                  + 0.2 * noise (ch, i));
                              } };
// Quiet speech-like noise that is still sounding when the file ends.
const Signal quietSpeech { "quiet speech", [] (int ch, int i)
                           { return 0.02f * noise (ch, i) * (float) (0.3 + 0.7 * std::abs (std::sin (pi * i / 12000.0 + 0.7))); } };

struct FinishCase
{
    const char* name;
    const Signal* signal;
    const char* out;
    juce::StringArray options;
    double ceilingDbtp;
    double targetLufs = std::nan ("");
    int frames = 8 * rate; // a whole number of Opus's 20 ms frames, unless told
};

const FinishCase cases[] {
    { "WhiteNoiseCeilingAlone", &whiteNoise, "out.wav", { "--set", "ratio=1", "--set", "auto=off", "--true-peak", "-1" }, -1.0 },
    { "WhiteNoiseLowCeilingFlac", &whiteNoise, "out.flac", { "--set", "ratio=1", "--set", "auto=off", "--true-peak", "-6" }, -6.0 },
    { "WhiteNoiseCeilingAloneMp3", &whiteNoise, "out.mp3", { "--set", "ratio=1", "--set", "auto=off", "--true-peak", "-1" }, -1.0 },
    { "NoiseBurstsLoud", &noiseBursts, "out.wav", { "--loudness", "-10" }, -1.0, -10.0 },
    { "NearNyquistSweep", &nearNyquistSweep, "out.wav", { "--loudness", "-16" }, -1.0, -16.0 },
    { "HotSpeechOpus", &hotSpeech, "out.opus", { "--loudness", "-16" }, -1.0, -16.0 },
    { "HotSpeechMp3", &hotSpeech, "out.mp3", { "--loudness", "-16" }, -1.0, -16.0 },
    { "DrumsMp3", &drums, "out.mp3", { "--loudness", "-14" }, -1.0, -14.0 },
    { "DrumsOgg", &drums, "out.ogg", { "--loudness", "-14" }, -1.0, -14.0 },
    { "DrumsOpus", &drums, "out.opus", { "--loudness", "-16" }, -1.0, -16.0 },
    { "FullSoundEndOpus", &sustainedChord, "out.opus", { "--loudness", "-12" }, -1.0, -12.0 },
    { "FullSoundEndLateInAFrameOpus", &sustainedChord, "out.opus", { "--loudness", "-12" }, -1.0, -12.0, 8 * rate + 700 },
    { "FullSoundEndEarlyInAFrameOpus", &sustainedChord, "out.opus", { "--loudness", "-12" }, -1.0, -12.0, 8 * rate + 100 },
    { "FullSoundEndOgg", &sustainedChord, "out.ogg", { "--loudness", "-12" }, -1.0, -12.0 },
    { "FullSoundEndMp3", &sustainedChord, "out.mp3", { "--loudness", "-12" }, -1.0, -12.0 },
    { "QuietSpeechOpus", &quietSpeech, "out.opus", { "--loudness", "-16" }, -1.0, -16.0 },
};

void PrintTo (const FinishCase& c, std::ostream* os) { *os << c.name; }

struct Measured
{
    double lufs = 0, truePeakDb = 0, ffmpegTruePeakDb = 0;
    int frames = 0; // as decoded
};

class FinishWordTest : public RenderToolTest
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        if (std::system ("ffmpeg -version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    int shell (const juce::String& command) const
    {
        return std::system (("cd '" + dir.getFullPathName() + "' && " + command).toRawUTF8());
    }

    // The file as a listener gets it: decoded by ffmpeg, measured by libebur128 and by
    // ffmpeg's ebur128 meter.
    Measured measure (const juce::String& name)
    {
        Measured m;
        EXPECT_EQ (shell ("ffmpeg -v error -y -i '" + name + "' -c:a pcm_f32le decoded.wav"), 0);
        const auto audio = readAudio (file ("decoded.wav"));
        EXPECT_TRUE (audio.ok) << name;
        m.frames = audio.samples.getNumSamples();
        kdvtest::Planar x ((size_t) audio.samples.getNumChannels());
        for (int ch = 0; ch < audio.samples.getNumChannels(); ++ch)
            x[(size_t) ch].assign (audio.samples.getReadPointer (ch), audio.samples.getReadPointer (ch) + audio.samples.getNumSamples());
        const auto state = kdvtest::ebur128Of (x, audio.sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        ebur128_loudness_global (state.get(), &m.lufs);
        double peak = 0.0;
        for (unsigned ch = 0; ch < (unsigned) x.size(); ++ch)
        {
            double p = 0.0;
            ebur128_true_peak (state.get(), ch, &p);
            peak = std::max (peak, p);
        }
        m.truePeakDb = 20.0 * std::log10 (std::max (peak, 1.0e-9));

        EXPECT_EQ (shell ("ffmpeg -nostdin -hide_banner -nostats -i '" + name + "' -af ebur128=peak=true -f null - 2> meter.txt"), 0);
        const auto meter = file ("meter.txt").loadFileAsString();
        m.ffmpegTruePeakDb = meter.fromLastOccurrenceOf ("True peak:", false, false)
                                  .fromFirstOccurrenceOf ("Peak:", false, false).trim().getDoubleValue();
        EXPECT_TRUE (meter.contains ("True peak:")) << meter;
        return m;
    }

    static juce::var json (const juce::String& line)
    {
        juce::var object;
        EXPECT_TRUE (juce::JSON::parse (line.trim(), object).wasOk()) << line;
        return object;
    }
};

class FinishWordTable : public FinishWordTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P (FinishWordTable, WrittenFileHeldUnderTheCeilingAndOnTarget)
{
    const auto& c = GetParam();
    writeWav (file ("in.wav"), 2, rate, c.frames, c.signal->sample);

    auto args = juce::StringArray { "in.wav", c.out, "--json" };
    args.addArray (c.options);
    const auto run = render (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.errLines ("warning").isEmpty()) << run.err;
    const auto loudness = json (run.out)["loudness"];
    EXPECT_TRUE ((bool) loudness["ceiling_held"]);
    EXPECT_EQ ((double) loudness["over_ceiling_db"], 0.0);
    EXPECT_EQ ((double) loudness["missed_by_lu"], 0.0);

    const auto m = measure (c.out);
    SCOPED_TRACE (c.signal->name);
    EXPECT_LE (m.truePeakDb, c.ceilingDbtp + 0.005) << "libebur128";
    EXPECT_LE (m.ffmpegTruePeakDb, c.ceilingDbtp + 0.05) << "ffmpeg's meter (one decimal)";
    // The decoded file is as long as the render: an end padded for the encoder is trimmed
    // off again, and nothing of the render with it (MP3's length is LAME's to say).
    if (! juce::String (c.out).endsWith (".mp3"))
    {
        EXPECT_EQ (m.frames, c.frames);
    }
    // The figure reported is at least what libebur128 reads.
    EXPECT_GE ((double) json (run.out)["output"]["true_peak_dbtp"], m.truePeakDb - 0.01);

    if (! std::isnan (c.targetLufs))
    {
        const auto limited = (double) loudness["limiter"]["max_db"];
        EXPECT_NEAR (m.lufs, c.targetLufs, limited < 0.5 ? 0.1 : 0.5) << "the limiter took " << limited << " dB";

        // An encoder moves the loudness the prediction set: a lossy file reaches the target
        // only through the correction from its decoded measurement, a second finish at least.
        if (juce::String (c.out).endsWith (".mp3") || juce::String (c.out).endsWith (".ogg") || juce::String (c.out).endsWith (".opus"))
        {
            EXPECT_GE ((int) loudness["finishes"], 2) << "no correction pass";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Render, FinishWordTable, ::testing::ValuesIn (cases),
                          [] (const auto& param) { return std::string (param.param.name); });

TEST_F (FinishWordTest, TargetOutOfReachIsSaid)
{
    // Short full-scale hits: held at the ceiling, no gain brings them to -5 LUFS.
    writeWav (file ("hits.wav"), 2, rate, 8 * rate, [] (int ch, int i) { return i % 24000 < 480 ? 0.95f * noise (ch, i) : 0.0f; });

    const auto run = render ({ "hits.wav", "out.wav", "--loudness", "-5", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err << " (a missed target is written, and warned)";
    const auto m = measure ("out.wav");
    const auto loudness = json (run.out)["loudness"];
    EXPECT_LT (m.lufs, -5.5);
    EXPECT_NEAR ((double) loudness["missed_by_lu"], m.lufs + 5.0, 0.05);
    EXPECT_TRUE ((bool) loudness["ceiling_held"]);
    const auto warnings = run.errLines ("warning");
    ASSERT_EQ (warnings.size(), 1) << run.err;
    EXPECT_TRUE (warnings[0].startsWith ("kdv-render: warning: \"out.wav\": loudness ")) << warnings[0];
    EXPECT_TRUE (warnings[0].contains ("misses the -5.0 LUFS target by")) << warnings[0];

    const auto summary = render ({ "hits.wav", "summary.wav", "--loudness", "-5" });
    EXPECT_EQ (summary.exitCode, 0);
    EXPECT_TRUE (summary.out.contains ("MISSED the target by")) << summary.out;

    const auto table = render ({ "hits.wav", "--out-dir", "batch", "--loudness", "-5" });
    EXPECT_EQ (table.exitCode, 0);
    EXPECT_TRUE (table.out.contains ("hits.wav  missed")) << table.out;
}

TEST_F (FinishWordTest, JingleShorterThanABlockIsBroughtToTheTarget)
{
    // 0.2 s of a steady tone at RMS -23 dBFS: not quiet, only shorter than one 400 ms block.
    writeWav (file ("jingle.wav"), 2, rate, rate / 5, [] (int, int i) { return 0.1f * (float) std::sin (2.0 * pi * 880.0 * i / rate); });

    const auto run = render ({ "jingle.wav", "out.wav", "--loudness", "-16", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.errLines ("warning").isEmpty()) << run.err;
    const auto report = json (run.out);
    EXPECT_NEAR ((double) report["output"]["integrated_lufs"], -16.0, 0.1);

    // libebur128 gives no loudness to so short a file; the same file played ten times over
    // has the loudness of its whole length.
    const auto written = readAudio (file ("out.wav"));
    ASSERT_EQ (written.samples.getNumSamples(), rate / 5);
    kdvtest::Planar looped (2);
    for (int ch = 0; ch < 2; ++ch)
        for (int r = 0; r < 10; ++r)
            looped[(size_t) ch].insert (looped[(size_t) ch].end(), written.samples.getReadPointer (ch),
                                        written.samples.getReadPointer (ch) + written.samples.getNumSamples());
    double lufs = 0.0;
    ebur128_loudness_global (kdvtest::ebur128Of (looped, rate, EBUR128_MODE_I).get(), &lufs);
    EXPECT_NEAR (lufs, -16.0, 0.1);

    const auto summary = render ({ "jingle.wav", "summary.wav", "--loudness", "-16" });
    EXPECT_TRUE (summary.out.contains ("shorter than a 400 ms block: over its whole length as one")) << summary.out;
    EXPECT_FALSE (summary.out.contains ("below the -70 LUFS gate")) << summary.out;
}
// Pixels of the limiter's line colour lower than 0 dB in the plot's gain-reduction panel
// (1400 x 820; the panel spans y 542 to 732, its legend is in the last 28 pixels).
int limiterLinePixelsBelowZero (const juce::Image& plot)
{
    const juce::Colour line { 0xffb58cff };
    int count = 0;
    for (int y = 546; y < 704; ++y)
        for (int x = 92; x < 1372; ++x)
        {
            const auto c = plot.getPixelAt (x, y);
            if (std::abs (c.getRed() - line.getRed()) < 16 && std::abs (c.getGreen() - line.getGreen()) < 16
                && std::abs (c.getBlue() - line.getBlue()) < 16)
                ++count;
        }
    return count;
}

TEST_F (FinishWordTest, PlotDrawsTheFileWrittenAndTheLimitersGain)
{
    // The same first pass brought to two targets: the plot's output panel follows the file
    // written, so the pictures differ; the same target twice draws the same picture. The
    // gain-reduction panel draws the limiter's line where it took gain: at -10 LUFS the
    // drums are limited by several dB, at -30 not at all.
    writeWav (file ("drums.wav"), 2, rate, 4 * rate, drums.sample);
    for (const auto& [target, plot] : { std::pair { "-30", "quiet.png" }, { "-30", "again.png" }, { "-10", "loud.png" } })
        ASSERT_EQ (render ({ "drums.wav", "out.wav", "--loudness", target, "--plot", plot, "--overwrite", "--quiet" }).exitCode, 0);

    juce::MemoryBlock quiet, again, loud;
    ASSERT_TRUE (file ("quiet.png").loadFileAsData (quiet) && file ("again.png").loadFileAsData (again)
                 && file ("loud.png").loadFileAsData (loud));
    EXPECT_EQ (quiet, again);
    EXPECT_NE (quiet, loud);

    const auto limited = render ({ "drums.wav", "out.wav", "--loudness", "-10", "--overwrite", "--json" });
    const auto limiterMaxDb = (double) juce::JSON::parse (limited.out)["loudness"]["limiter"]["max_db"];
    ASSERT_GT (limiterMaxDb, 2.0) << limited.out;

    EXPECT_GT (limiterLinePixelsBelowZero (juce::ImageFileFormat::loadFrom (file ("loud.png"))), 200);
    EXPECT_EQ (limiterLinePixelsBelowZero (juce::ImageFileFormat::loadFrom (file ("quiet.png"))), 0);
}
} // namespace

// libsndfile's Opus writer ended a file whose last 20 ms frame is full (or nearly) with a
// stale repeat of that frame, and one whose last frame holds little with a short packet
// that decoded to garbage, so the decoded end was not the render's: on a tone stopping on
// its peak, its last samples were off by more than the tone's amplitude, over any ceiling. Now the decoded end is the render's end, as long, within half the tone's amplitude (the codec rings at a stop).
TEST_F (FinishWordTest, OpusFileEndsAsTheRenderEnds)
{
    for (const int frames : { 8 * rate, 8 * rate + 100, 8 * rate + 700 })
    {
        SCOPED_TRACE (frames);
        // 1025 Hz: 20 ms hold 20.5 cycles, so a repeat of the last frame starts in opposite phase.
        writeWav (file ("in.wav"), 2, rate, frames, [frames] (int, int i)
                  { return (float) (0.5 * std::cos (2.0 * pi * 1025.0 * (i - frames + 1) / rate)); });
        const juce::StringArray settings { "--set", "ratio=1", "--set", "auto=off", "--true-peak", "-1", "--overwrite" };
        auto args = juce::StringArray { "in.wav", "out.opus" };
        args.addArray (settings);
        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        args = juce::StringArray { "in.wav", "written.wav", "--float" };
        args.addArray (settings);
        ASSERT_EQ (render (args).exitCode, 0);

        const auto m = measure ("out.opus");
        EXPECT_EQ (m.frames, frames);
        EXPECT_LE (m.truePeakDb, -1.0 + 0.005);
        const auto decoded = readAudio (file ("decoded.wav")), written = readAudio (file ("written.wav"));
        ASSERT_EQ (decoded.samples.getNumSamples(), written.samples.getNumSamples());
        double endError = 0.0, middleError = 0.0;
        for (int i = 1; i <= 312; ++i)
            endError = std::max (endError, (double) std::abs (decoded.samples.getSample (0, frames - i) - written.samples.getSample (0, frames - i)));
        for (int i = frames / 2; i < frames / 2 + 4800; ++i)
            middleError = std::max (middleError, (double) std::abs (decoded.samples.getSample (0, i) - written.samples.getSample (0, i)));
        EXPECT_LT (middleError, 0.02);
        EXPECT_LT (endError, 0.25) << "the decoded end is not the render's";
    }
}
