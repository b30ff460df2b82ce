// --mono mixes two channels (of a stereo file, or the pair --channels picks) into one,
// (L + R) / 2, before the compressor: the render is that of ffmpeg's own mixdown of the
// same file, and a tone in one channel alone reads 6 dB lower.

#include "RenderToolFixture.h"

#include <cmath>
#include <cstdlib>

namespace
{
struct Mix
{
    const char* name;
    int channels;          // of the input
    const char* pick;      // --channels, or empty
    const char* pan;       // ffmpeg's pan filter giving the same mix
};

void PrintTo (const Mix& m, std::ostream* os) { *os << m.name; }

float track (int ch, int i)
{
    return (float) ((0.2 + 0.1 * ch) * std::sin (2.0 * M_PI * (220.0 * (ch + 1)) * i / 48000.0));
}

bool haveFfmpeg() { return std::system ("ffmpeg -version >/dev/null 2>&1") == 0; }
} // namespace

class MonoMix : public RenderToolTest, public ::testing::WithParamInterface<Mix>
{
protected:
    void shell (const juce::String& commands)
    {
        const auto command = "cd '" + dir.getFullPathName() + "' && " + commands;
        ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
    }

    void expectSameSamples (const juce::String& a, const juce::String& b, int frames)
    {
        const auto got = readAudio (file (a));
        const auto expected = readAudio (file (b));
        ASSERT_TRUE (got.ok && expected.ok);
        ASSERT_EQ (got.samples.getNumChannels(), 1);
        ASSERT_EQ (expected.samples.getNumChannels(), 1);
        ASSERT_EQ (got.samples.getNumSamples(), frames);
        ASSERT_EQ (expected.samples.getNumSamples(), frames);
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ (got.samples.getSample (0, i), expected.samples.getSample (0, i)) << "frame " << i;
    }
};

TEST_P (MonoMix, RendersAsFfmpegsMixdown)
{
    if (! haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";

    const auto& m = GetParam();
    constexpr int frames = 48000;
    writeAudio (file ("in.wav"), Format::wav, m.channels, 48000.0, 32, frames, track);
    shell (juce::String ("ffmpeg -v error -y -i in.wav -af '") + m.pan + "' -c:a pcm_f32le mixed.wav");

    juce::StringArray args { "in.wav", "out.wav", "--mono", "--float" };
    if (juce::String (m.pick).isNotEmpty())
        args.addArray ({ "--channels", m.pick });
    const auto run = render (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("mono") && run.out.contains ("mixed to mono")) << run.out;
    ASSERT_EQ (render ({ "mixed.wav", "reference.wav", "--float" }).exitCode, 0);

    expectSameSamples ("out.wav", "reference.wav", frames);
}

INSTANTIATE_TEST_SUITE_P (Render, MonoMix, ::testing::Values (
    Mix { "Stereo", 2, "", "pan=mono|c0=0.5*c0+0.5*c1" },
    Mix { "PickedPairOfFour", 4, "3,4", "pan=mono|c0=0.5*c2+0.5*c3" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// A 0.5 tone on the left and silence on the right is a 0.25 tone in mono: the input's peak
// as measured (after the mix, before the compressor) reads -12.04 dBFS.
TEST_F (MonoMix, OneSidedToneIsHalved)
{
    writeAudio (file ("left.wav"), Format::wav, 2, 48000.0, 32, 48000,
                [] (int ch, int i) { return ch == 0 ? (float) (0.5 * std::sin (2.0 * M_PI * 1000.0 * i / 48000.0)) : 0.0f; });

    const auto run = render ({ "left.wav", "out.wav", "--mono", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto json = juce::JSON::parse (run.out);
    EXPECT_NEAR ((double) json["input"]["peak_dbfs"], 20.0 * std::log10 (0.25), 0.01) << run.out;
    EXPECT_EQ (readAudio (file ("out.wav")).samples.getNumChannels(), 1);
}

// One picked channel is mono already: asking to mix it is refused before anything is read.
// A mono file stays as it is, so a batch may mix mono and stereo files.
TEST_F (MonoMix, OneChannelIsNotMixed)
{
    writeWav (file ("in.wav"), 2, 48000.0, 4800, track);
    const auto refused = render ({ "in.wav", "out.wav", "--mono", "--channels", "2" });
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_EQ (refused.errLines(), juce::StringArray ("kdv-render: error: --mono mixes two channels into one, but --channels 2 picks one "
                                                      "already; give a pair to mix (--channels 3,4 --mono) or leave out --mono"));
    EXPECT_FALSE (file ("out.wav").exists());

    writeWav (file ("voice.wav"), 1, 48000.0, 4800, track);
    ASSERT_EQ (render ({ "voice.wav", "mixed.wav", "--mono" }).exitCode, 0);
    ASSERT_EQ (render ({ "voice.wav", "plain.wav" }).exitCode, 0);
    expectSameSamples ("mixed.wav", "plain.wav", 4800);
}
