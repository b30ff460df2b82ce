// The formats read and written through libsndfile, through the executable, against ffmpeg's
// decode of the same files: lossless ones sample for sample, lossy ones by correlation.

#include "RenderToolFixture.h"

#include <cmath>
#include <cstdlib>

namespace
{
struct FormatCase
{
    const char* name;
    const char* file;        // the file in that format
    const char* options;     // ffmpeg's encoding options (formats in) or kdv-render's (formats out)
    bool lossy;
};

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.name; }

constexpr int testFrames = 96000; // 2 s at 48 kHz

// The largest normalised correlation of a with b over lags up to maxLag frames, each channel,
// and the lag where it is found: an encoder's delay is allowed for, its noise measured.
double bestCorrelation (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int maxLag)
{
    double worst = 1.0;
    for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
    {
        const int from = maxLag, to = std::min (a.getNumSamples(), b.getNumSamples()) - maxLag;
        double best = -1.0;
        for (int lag = -maxLag; lag <= maxLag; ++lag)
        {
            double ab = 0, aa = 0, bb = 0;
            for (int i = from; i < to; ++i)
            {
                const double x = a.getSample (ch, i), y = b.getSample (ch, i + lag);
                ab += x * y; aa += x * x; bb += y * y;
            }
            if (aa > 0 && bb > 0)
                best = std::max (best, ab / std::sqrt (aa * bb));
        }
        worst = std::min (worst, best);
    }
    return worst;
}

bool haveFfmpeg() { return std::system ("ffmpeg -version >/dev/null 2>&1") == 0; }

} // namespace

class FormatTable : public RenderToolTest, public ::testing::WithParamInterface<FormatCase>
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        if (! haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";

        // A mix of tones and a decaying noise burst, well inside full scale, different per channel.
        juce::Random random (7);
        writeWav (file ("in.wav"), 2, 48000.0, testFrames, [&] (int ch, int i)
        {
            const auto t = i / 48000.0;
            return (float) (0.25 * std::sin (2 * M_PI * (220.0 + 110.0 * ch) * t) + 0.1 * std::sin (2 * M_PI * 3150.0 * t)
                            + 0.2 * std::exp (-6.0 * std::fmod (t, 0.5)) * (random.nextFloat() - 0.5f));
        });
    }

    // ffmpeg's decode of `name` as a float WAV.
    Audio ffmpegDecode (const juce::String& name)
    {
        const auto command = "cd '" + dir.getFullPathName() + "' && ffmpeg -v error -y -i '" + name + "' -c:a pcm_f32le '" + name + ".decoded.wav'";
        EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
        return readAudio (file (name + ".decoded.wav"));
    }

    void expectSameOrClose (const Audio& got, const Audio& expected, bool lossy)
    {
        ASSERT_TRUE (got.ok && expected.ok);
        ASSERT_EQ (got.samples.getNumChannels(), expected.samples.getNumChannels());

        if (! lossy)
        {
            ASSERT_EQ (got.samples.getNumSamples(), expected.samples.getNumSamples());
            for (int ch = 0; ch < got.samples.getNumChannels(); ++ch)
                for (int i = 0; i < got.samples.getNumSamples(); ++i)
                    ASSERT_EQ (got.samples.getSample (ch, i), expected.samples.getSample (ch, i)) << "channel " << ch << ", frame " << i;
            return;
        }

        // An encoder's priming and padding may change the length a little; the content stays.
        EXPECT_NEAR (got.samples.getNumSamples(), expected.samples.getNumSamples(), 2400);
        EXPECT_GT (bestCorrelation (got.samples, expected.samples, 2400), 0.99);
    }
};

//==============================================================================
// Formats in: kdv-render's render of the file equals its render of ffmpeg's decode of it.
class FormatsIn : public FormatTable {};

TEST_P (FormatsIn, RenderMatchesTheRenderOfFfmpegsDecode)
{
    const auto& c = GetParam();
    const auto encode = "cd '" + dir.getFullPathName() + "' && ffmpeg -v error -y -i in.wav " + c.options + " '" + c.file + "'";
    ASSERT_EQ (std::system (encode.toRawUTF8()), 0) << encode;

    const auto direct = render ({ c.file, "direct.wav", "--float" });
    ASSERT_EQ (direct.exitCode, 0) << direct.err;

    ffmpegDecode (c.file);
    const auto reference = render ({ juce::String (c.file) + ".decoded.wav", "reference.wav", "--float" });
    ASSERT_EQ (reference.exitCode, 0) << reference.err;

    expectSameOrClose (readAudio (file ("direct.wav")), readAudio (file ("reference.wav")), c.lossy);
}

// The same file cut in half is refused, never rendered short: the libsndfile formats too,
// where libsndfile alone would read what is there and note the damage only in its log.
TEST_P (FormatsIn, CutOffFileIsRefused)
{
    const auto& c = GetParam();
    const auto encode = "cd '" + dir.getFullPathName() + "' && ffmpeg -v error -y -i in.wav " + c.options + " '" + c.file + "'";
    ASSERT_EQ (std::system (encode.toRawUTF8()), 0) << encode;

    juce::MemoryBlock whole;
    ASSERT_TRUE (file (c.file).loadFileAsData (whole));
    const auto cut = juce::String ("cut_") + c.file;
    ASSERT_TRUE (file (cut).replaceWithData (whole.getData(), whole.getSize() / 2));

    const auto run = render ({ cut, "out.wav" });
    EXPECT_EQ (run.exitCode, 1) << run.out;
    EXPECT_TRUE (run.err.contains ("cannot read \"" + cut + "\"")) << run.err;
    EXPECT_FALSE (file ("out.wav").exists());
}

INSTANTIATE_TEST_SUITE_P (Render, FormatsIn, ::testing::Values (
    FormatCase { "W64",       "in.w64",  "-c:a pcm_s24le", false },
    FormatCase { "RF64",      "in.rf64", "-c:a pcm_s24le -f wav -rf64 always", false },
    FormatCase { "CAF",       "in.caf",  "-c:a pcm_s24be", false },
    FormatCase { "FLAC",      "in.flac", "-c:a flac", false },
    FormatCase { "MP3",       "in.mp3",  "-c:a libmp3lame -b:a 192k", true },
    FormatCase { "OggVorbis", "in.ogg",  "-c:a libvorbis -q:a 6", true },
    FormatCase { "Opus",      "in.opus", "-c:a libopus -b:a 160k", true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// Formats out: ffmpeg's decode of the written file equals kdv-render's WAV of the same render
// (lossless), or follows its float WAV closely (lossy).
class FormatsOut : public FormatTable {};

TEST_P (FormatsOut, FfmpegDecodesWhatWasRendered)
{
    const auto& c = GetParam();
    const auto options = juce::StringArray::fromTokens (c.options, false);

    auto args = juce::StringArray { "in.wav", c.file };
    args.addArray (options);
    const auto written = render (args);
    ASSERT_EQ (written.exitCode, 0) << written.err;
    EXPECT_EQ (written.out.contains ("decoded again"), c.lossy) << written.out;

    // The same render as kdv-render's own WAV: the same sample size, or float for a lossy file.
    auto referenceArgs = juce::StringArray { "in.wav", "reference.wav" };
    referenceArgs.addArray (c.lossy ? juce::StringArray { "--float" } : options);
    const auto reference = render (referenceArgs);
    ASSERT_EQ (reference.exitCode, 0) << reference.err;

    expectSameOrClose (ffmpegDecode (c.file), readAudio (file ("reference.wav")), c.lossy);
}

INSTANTIATE_TEST_SUITE_P (Render, FormatsOut, ::testing::Values (
    FormatCase { "Wav16",     "out.wav",  "--bits 16", false },
    FormatCase { "Flac16",    "out.flac", "--bits 16", false },
    FormatCase { "Flac24",    "out.flac", "", false },
    FormatCase { "Aiff24",    "out.aif",  "", false },
    FormatCase { "Aiff16",    "out.aiff", "--bits 16", false },
    FormatCase { "Mp3",       "out.mp3",  "--bitrate 256", true },
    FormatCase { "OggVorbis", "out.ogg",  "", true },
    FormatCase { "Opus",      "out.opus", "", true }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
