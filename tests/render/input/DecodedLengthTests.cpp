// A compressed input renders to as many frames as it decodes to, whatever length it announces:
// files joined by `cat` (Ogg files of distinct serial numbers, as a chained stream must have),
// VBR MP3s without a Xing header (whose first frame gives the estimate), compared with
// ffmpeg's decode of the same file.

#include "RenderToolFixture.h"

#include <cstdio>
#include <cstdlib>

namespace
{
struct JoinCase
{
    const char* name;
    const char* file;
    const char* make; // shell commands that make `file` in the test's directory
};

void PrintTo (const JoinCase& c, std::ostream* os) { *os << c.name; }

bool haveFfmpeg() { return std::system ("ffmpeg -version >/dev/null 2>&1") == 0; }

// ffmpeg encoding a stereo tone (the second part of a join is at another pitch), options to follow.
#define TONE(freq, seconds) "ffmpeg -v error -y -f lavfi -i sine=f=" #freq ":d=" #seconds " -ac 2 "
// A tone whose level steps at 5 s: a VBR encoder spends few bits on the quiet part.
#define STEP(before, after) "ffmpeg -v error -y -f lavfi -i \"sine=f=440:d=20,volume='if(lt(t,5)," #before "," #after ")':eval=frame\" -ac 2 "
} // namespace

class DecodedLength : public RenderToolTest, public ::testing::WithParamInterface<JoinCase>
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        if (! haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    void shell (const juce::String& commands)
    {
        const auto command = "cd '" + dir.getFullPathName() + "' && " + commands;
        ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
    }

    // The frames ffmpeg decodes from `name`.
    long long ffmpegFrames (const juce::String& name)
    {
        const auto command = "cd '" + dir.getFullPathName() + "' && ffmpeg -v quiet -i '" + name + "' -ac 1 -f f32le - | wc -c";
        auto* pipe = popen (command.toRawUTF8(), "r");
        long long bytes = -1;
        if (pipe == nullptr || std::fscanf (pipe, "%lld", &bytes) != 1)
            ADD_FAILURE() << command;
        if (pipe != nullptr)
            pclose (pipe);
        return bytes / 4;
    }
};

TEST_P (DecodedLength, OutputHasTheFramesFfmpegDecodes)
{
    const auto& c = GetParam();
    shell (c.make);

    const auto run = render ({ c.file, "out.wav", "--float" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto expected = ffmpegFrames (c.file);
    ASSERT_GT (expected, 0);
    const auto out = readAudio (file ("out.wav"));
    ASSERT_TRUE (out.ok);

    // Decoders differ only by an encoder's priming and padding, a frame or two per join.
    EXPECT_NEAR ((double) out.samples.getNumSamples(), (double) expected, 2400.0) << run.out;
}

INSTANTIATE_TEST_SUITE_P (Render, DecodedLength, ::testing::Values (
    JoinCase { "JoinedMp3",        "joined.mp3",  TONE (440, 10) "-c:a libmp3lame -b:a 128k a.mp3 && " TONE (660, 10) "-c:a libmp3lame -b:a 128k b.mp3 && cat a.mp3 b.mp3 > joined.mp3" },
    JoinCase { "VbrNoXingLoudStart",  "vbr.mp3", STEP (1, 0.01) "-c:a libmp3lame -q:a 2 -write_xing 0 vbr.mp3" },
    JoinCase { "VbrNoXingQuietStart", "vbr.mp3", STEP (0.001, 1) "-c:a libmp3lame -q:a 2 -write_xing 0 vbr.mp3" },
    JoinCase { "JoinedOggVorbis",  "joined.ogg",  TONE (440, 10) "-c:a libvorbis a.ogg && " TONE (660, 10) "-c:a libvorbis -serial_offset 1000 b.ogg && cat a.ogg b.ogg > joined.ogg" },
    JoinCase { "JoinedShortOggVorbis", "joined.ogg", "ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a libvorbis a.ogg && ffmpeg -v error -y -f lavfi -i sine=f=660:d=1 -c:a libvorbis -serial_offset 1000 b.ogg && cat a.ogg b.ogg > joined.ogg" },
    JoinCase { "JoinedOpus",       "joined.opus", TONE (440, 10) "-c:a libopus a.opus && " TONE (660, 10) "-c:a libopus -serial_offset 1000 b.opus && cat a.opus b.opus > joined.opus" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// Joined streams of different layouts cannot be rendered as one: refused, naming the change,
// never rendered as the first part alone.
TEST_F (DecodedLength, JoinedOggOfAnotherChannelCountIsRefused)
{
    shell ("ffmpeg -v error -y -f lavfi -i sine=d=2 -ac 2 -c:a libvorbis a.ogg && ffmpeg -v error -y -f lavfi -i sine=d=2 -ac 1 -c:a libvorbis -serial_offset 1000 b.ogg"
           " && cat a.ogg b.ogg > joined.ogg");

    const auto run = render ({ "joined.ogg", "out.wav" });
    EXPECT_EQ (run.exitCode, 1) << run.out;
    EXPECT_TRUE (run.err.contains ("cannot read \"joined.ogg\"") && run.err.contains ("changes its channel count")) << run.err;
    EXPECT_FALSE (file ("out.wav").exists());
}

// An Ogg file whose first packet is not a Vorbis or Opus header is refused by the decoders,
// never handed to libsndfile (whose Ogg reader leaks on it, as the fuzzer found).
TEST_F (DecodedLength, OggWithADamagedFirstHeaderIsRefused)
{
    shell ("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a libvorbis in.ogg");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("in.ogg").loadFileAsData (bytes));
    static_cast<char*> (bytes.getData())[29] = 'X'; // "\x01vorbis" -> "\x01Xorbis"
    ASSERT_TRUE (file ("bad.ogg").replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = render ({ "bad.ogg", "out.wav" });
    EXPECT_EQ (run.exitCode, 1) << run.out;
    EXPECT_EQ (run.errLines(), juce::StringArray ("kdv-render: error: cannot read \"bad.ogg\": the file is damaged (not a readable Ogg Vorbis stream)"));
    EXPECT_FALSE (file ("out.wav").exists());
}
