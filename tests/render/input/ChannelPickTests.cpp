// --channels: one or two channels of a multichannel recording render exactly as a file of
// only those channels would; without it such a file is refused, naming the option.

#include "RenderToolFixture.h"

#include <cmath>

namespace
{
// Channel ch of the 4-track recording: a different tone and level per track.
float track (int ch, int i)
{
    return (float) ((0.1 + 0.15 * ch) * std::sin (2.0 * M_PI * (110.0 * (ch + 1)) * i / 48000.0));
}

struct Pick
{
    const char* name;
    const char* channels;      // as given to --channels
    std::vector<int> tracks;   // the same, 0-based
};

void PrintTo (const Pick& p, std::ostream* os) { *os << p.name; }

constexpr int frames = 48000;
} // namespace

class ChannelPickTest : public RenderToolTest, public ::testing::WithParamInterface<Pick>
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        writeWav (file ("four.wav"), 4, 48000.0, frames, track);
    }
};

TEST_P (ChannelPickTest, RendersAsAFileOfThoseChannels)
{
    const auto& p = GetParam();
    writeWav (file ("only.wav"), (int) p.tracks.size(), 48000.0, frames,
              [&] (int ch, int i) { return track (p.tracks[(size_t) ch], i); });

    const auto picked = render ({ "four.wav", "picked.wav", "--channels", p.channels });
    ASSERT_EQ (picked.exitCode, 0) << picked.err;
    EXPECT_TRUE (picked.out.contains (juce::String ("of 4"))) << picked.out;
    ASSERT_EQ (render ({ "only.wav", "reference.wav" }).exitCode, 0);

    const auto got = readAudio (file ("picked.wav"));
    const auto expected = readAudio (file ("reference.wav"));
    ASSERT_TRUE (got.ok && expected.ok);
    ASSERT_EQ (got.samples.getNumChannels(), (int) p.tracks.size());
    ASSERT_EQ (got.samples.getNumSamples(), frames);
    for (int ch = 0; ch < got.samples.getNumChannels(); ++ch)
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ (got.samples.getSample (ch, i), expected.samples.getSample (ch, i)) << "channel " << ch << ", frame " << i;
}

INSTANTIATE_TEST_SUITE_P (Render, ChannelPickTest, ::testing::Values (
    Pick { "LastPair", "3,4", { 2, 3 } },
    Pick { "Swapped", "2,1", { 1, 0 } },
    Pick { "OneTrack", "2", { 1 } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (RenderToolTest, MoreThanTwoChannelsAreRefusedNamingTheOption)
{
    writeWav (file ("four.wav"), 4, 48000.0, 4800, track);

    const auto refused = render ({ "four.wav", "out.wav" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.err.contains ("4 channels") && refused.err.contains ("--channels")) << refused.err;

    const auto missing = render ({ "four.wav", "out.wav", "--channels", "4,5" });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_TRUE (missing.err.contains ("channel 5") && missing.err.contains ("4 channels")) << missing.err;

    const auto three = render ({ "four.wav", "out.wav", "--channels", "1,2,3" });
    EXPECT_EQ (three.exitCode, 2);
    EXPECT_TRUE (three.err.contains ("--channels")) << three.err;

    EXPECT_FALSE (file ("out.wav").exists());
}

// One --channels for a batch that holds a recorder's file beside stereo and mono files: the
// recorder's pair is picked, the others lack those channels and are rendered whole (the table
// says so); a recorder's file that lacks one is still refused. Alone, a stereo file is refused.
TEST_F (RenderToolTest, ABatchsPickTakesFilesThatLackItWhole)
{
    writeWav (file ("four.wav"), 4, 48000.0, frames, track);
    writeWav (file ("host.wav"), 2, 48000.0, frames, [] (int ch, int i) { return track (ch + 1, i); });
    writeWav (file ("phone.wav"), 1, 48000.0, frames, track);
    writeWav (file ("pair.wav"), 2, 48000.0, frames, [] (int ch, int i) { return track (ch + 2, i); });

    const auto batch = render ({ "four.wav", "host.wav", "phone.wav", "--out-dir", "out", "--channels", "3,4" });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_TRUE (batch.out.contains ("host.wav: rendered whole: it has 2 channels, not all --channels picks")) << batch.out;
    EXPECT_TRUE (batch.out.contains ("phone.wav: rendered whole: it has 1 channel")) << batch.out;
    EXPECT_FALSE (batch.out.contains ("four.wav: rendered whole")) << batch.out;

    ASSERT_EQ (render ({ "host.wav", "host-alone.wav" }).exitCode, 0);
    ASSERT_EQ (render ({ "phone.wav", "phone-alone.wav" }).exitCode, 0);
    ASSERT_EQ (render ({ "pair.wav", "pair-alone.wav" }).exitCode, 0);
    for (const auto& [batched, alone] : { std::pair { "out/host.wav", "host-alone.wav" }, { "out/phone.wav", "phone-alone.wav" },
                                          { "out/four.wav", "pair-alone.wav" } })
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (file (batched).loadFileAsData (a) && file (alone).loadFileAsData (b)) << batched;
        EXPECT_TRUE (a == b) << batched << " differs from " << alone;
    }

    const auto lacking = render ({ "four.wav", "host.wav", "--out-dir", "out5", "--channels", "4,5" });
    EXPECT_EQ (lacking.exitCode, 1);
    EXPECT_TRUE (lacking.err.contains ("channel 5") && lacking.err.contains ("4 channels")) << lacking.err;

    const auto alone = render ({ "host.wav", "out.wav", "--channels", "3,4" });
    EXPECT_EQ (alone.exitCode, 1);
    EXPECT_TRUE (alone.err.contains ("channel 3") && alone.err.contains ("2 channels")) << alone.err;
}
