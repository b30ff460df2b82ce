// Files read through libavformat and libavcodec (M4A with AAC or ALAC, the sound of a video,
// WebM, ADTS AAC), made by ffmpeg in the test: each renders exactly as ffmpeg's own decode
// of it, written as a float WAV, renders; a damaged or cut-off one is refused.

#include "RenderToolFixture.h"

#include <cstdlib>

namespace
{
struct Contained
{
    const char* name;
    const char* file;
    const char* make;     // shell commands that make `file` in the test's directory from tone.wav
    const char* shownAs;  // the format the summary names
};

void PrintTo (const Contained& c, std::ostream* os) { *os << c.name; }

bool haveFfmpeg() { return std::system ("ffmpeg -version >/dev/null 2>&1") == 0; }
} // namespace

class ContainedAudio : public RenderToolTest
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        if (! haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";

        // 3 s of two tones, 16-bit, so that ALAC holds it exactly.
        writeAudio (file ("tone.wav"), Format::wav, 2, 44100.0, 16, 3 * 44100,
                    [] (int ch, int i) { return (float) (0.4 * std::sin (2.0 * M_PI * (330.0 + 220.0 * ch) * i / 44100.0)); });
    }

    void shell (const juce::String& commands)
    {
        const auto command = "cd '" + dir.getFullPathName() + "' && " + commands;
        ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
    }

    // The file's bytes up to `bytes`, into `to`.
    void cut (const juce::String& from, const juce::String& to, juce::int64 bytes)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file (from).loadFileAsData (data));
        ASSERT_TRUE (file (to).replaceWithData (data.getData(), (size_t) bytes));
    }

    void expectRefused (const juce::String& name, const juce::StringArray& words)
    {
        const auto run = render ({ name, "out.wav" });
        EXPECT_EQ (run.exitCode, 1) << run.out;
        const auto errors = run.errLines ("error");
        ASSERT_EQ (errors.size(), 1) << run.err;
        EXPECT_TRUE (errors[0].startsWith ("kdv-render: error: cannot read \"" + name + "\": ")) << run.err;
        for (const auto& w : words)
            EXPECT_TRUE (errors[0].contains (w)) << "no \"" << w << "\" in " << run.err;
        EXPECT_FALSE (file ("out.wav").exists());
    }
};

class ContainedFormat : public ContainedAudio, public ::testing::WithParamInterface<Contained>
{
};

TEST_P (ContainedFormat, RendersAsFfmpegsDecodeOfIt)
{
    const auto& c = GetParam();
    shell (c.make);
    shell (juce::String ("ffmpeg -v error -y -i ") + c.file + " -map 0:a:0 -c:a pcm_f32le reference.wav");

    const auto run = render ({ c.file, "out.wav", "--float" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains (juce::String ("in ") + c.shownAs)) << run.out;
    ASSERT_EQ (render ({ "reference.wav", "reference-out.wav", "--float" }).exitCode, 0);

    // The same decoder, the same frames: the renders match bit for bit, and so in length.
    const auto got = readAudio (file ("out.wav"));
    const auto expected = readAudio (file ("reference-out.wav"));
    ASSERT_TRUE (got.ok && expected.ok);
    ASSERT_GT (expected.samples.getNumSamples(), 44100);
    ASSERT_EQ (got.samples.getNumSamples(), expected.samples.getNumSamples());
    ASSERT_EQ (got.samples.getNumChannels(), expected.samples.getNumChannels());
    for (int ch = 0; ch < got.samples.getNumChannels(); ++ch)
        for (int i = 0; i < got.samples.getNumSamples(); ++i)
            ASSERT_EQ (got.samples.getSample (ch, i), expected.samples.getSample (ch, i)) << "channel " << ch << ", frame " << i;
}

INSTANTIATE_TEST_SUITE_P (Render, ContainedFormat, ::testing::Values (
    Contained { "M4aAac", "guest.m4a", "ffmpeg -v error -y -i tone.wav -c:a aac -b:a 96k guest.m4a", "AAC (M4A)" },
    Contained { "M4aAlac", "guest.m4a", "ffmpeg -v error -y -i tone.wav -c:a alac guest.m4a", "ALAC (M4A)" },
    Contained { "VideoWithAac", "call.mp4",
                "ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=10:duration=3 -i tone.wav -c:v mpeg4 -c:a aac -shortest call.mp4",
                "AAC (MP4)" },
    Contained { "WebmOpus", "call.webm", "ffmpeg -v error -y -i tone.wav -c:a libopus call.webm", "OPUS (Matroska)" },
    Contained { "AdtsAac", "phone.aac", "ffmpeg -v error -y -i tone.wav -c:a aac phone.aac", "AAC" },
    // A CAF libsndfile cannot open (ALAC as ffmpeg writes it) is left to libavformat.
    Contained { "CafAlac", "take.caf", "ffmpeg -v error -y -i tone.wav -c:a alac take.caf", "ALAC (CAF)" },
    // Chosen by content: an M4A misnamed .wav is still an M4A.
    Contained { "M4aNamedWav", "guest.wav", "ffmpeg -v error -y -i tone.wav -c:a aac -f mp4 guest.wav", "AAC (MP4)" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// An ALAC file is lossless: it renders bit for bit as the WAV it was made from.
TEST_F (ContainedAudio, AlacRendersAsItsSource)
{
    shell ("ffmpeg -v error -y -i tone.wav -c:a alac guest.m4a");
    ASSERT_EQ (render ({ "guest.m4a", "alac-out.wav" }).exitCode, 0);
    ASSERT_EQ (render ({ "tone.wav", "wav-out.wav" }).exitCode, 0);

    const auto got = readAudio (file ("alac-out.wav"));
    const auto expected = readAudio (file ("wav-out.wav"));
    ASSERT_TRUE (got.ok && expected.ok);
    ASSERT_EQ (got.samples.getNumSamples(), 3 * 44100);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < got.samples.getNumSamples(); ++i)
            ASSERT_EQ (got.samples.getSample (ch, i), expected.samples.getSample (ch, i)) << "channel " << ch << ", frame " << i;
}

// A camera's four tracks in a MOV (16-bit PCM: ffmpeg's ALAC encoder would make five channels
// of four): refused without --channels, as a WAV is; with it, the pair renders bit for bit as
// a WAV of those two tracks.
TEST_F (ContainedAudio, ChannelsArePickedAsFromAWav)
{
    const auto track = [] (int ch, int i) { return (float) ((0.1 + 0.1 * ch) * std::sin (2.0 * M_PI * (110.0 * (ch + 1)) * i / 48000.0)); };
    writeAudio (file ("four.wav"), Format::wav, 4, 48000.0, 16, 48000, track);
    writeAudio (file ("pair.wav"), Format::wav, 2, 48000.0, 16, 48000, [&] (int ch, int i) { return track (ch + 2, i); });
    shell ("ffmpeg -v error -y -i four.wav -c:a pcm_s16le four.mov");

    const auto refused = render ({ "four.mov", "out.wav" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.err.contains ("it has 4 channels") && refused.err.contains ("--channels")) << refused.err;

    ASSERT_EQ (render ({ "four.mov", "picked.wav", "--channels", "3,4" }).exitCode, 0);
    ASSERT_EQ (render ({ "pair.wav", "reference.wav" }).exitCode, 0);
    const auto got = readAudio (file ("picked.wav"));
    const auto expected = readAudio (file ("reference.wav"));
    ASSERT_TRUE (got.ok && expected.ok);
    ASSERT_EQ (got.samples.getNumSamples(), 48000);
    ASSERT_EQ (got.samples.getNumChannels(), 2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            ASSERT_EQ (got.samples.getSample (ch, i), expected.samples.getSample (ch, i)) << "channel " << ch << ", frame " << i;
}

// An M4A cut short is refused, whether its index is at the end (lost with the cut) or at the
// start (announcing packets the file no longer holds); so is raw AAC cut inside a frame, and
// an ALAC CAF (libsndfile finds it malformed before libavformat is asked).
TEST_F (ContainedAudio, CutOffFilesAreRefused)
{
    shell ("ffmpeg -v error -y -i tone.wav -c:a aac guest.m4a && ffmpeg -v error -y -i tone.wav -c:a aac -movflags +faststart start.m4a"
           " && ffmpeg -v error -y -i tone.wav -c:a aac phone.aac && ffmpeg -v error -y -i tone.wav -c:a alac take.caf");

    cut ("guest.m4a", "index-lost.m4a", file ("guest.m4a").getSize() / 2);
    expectRefused ("index-lost.m4a", { "the file is damaged", "moov atom not found" });

    cut ("start.m4a", "end-lost.m4a", file ("start.m4a").getSize() * 2 / 3);
    expectRefused ("end-lost.m4a", { "the file is cut off", "of the 131 its header lists" });

    cut ("phone.aac", "frame-cut.aac", file ("phone.aac").getSize() - 100);
    expectRefused ("frame-cut.aac", { "the file is cut off" });

    cut ("take.caf", "cut.caf", file ("take.caf").getSize() * 9 / 10);
    expectRefused ("cut.caf", { "the file is damaged" });
}

// Damage inside the AAC data, where the decoder would otherwise conceal it.
TEST_F (ContainedAudio, DamagedAacIsRefused)
{
    shell ("ffmpeg -v error -y -i tone.wav -c:a aac -movflags +faststart guest.m4a");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("guest.m4a").loadFileAsData (bytes));
    auto* b = static_cast<unsigned char*> (bytes.getData());
    for (size_t i = bytes.getSize() / 2; i < bytes.getSize() / 2 + 400; ++i)
        b[i] = (unsigned char) (i * 7919u >> 3);
    ASSERT_TRUE (file ("damaged.m4a").replaceWithData (bytes.getData(), bytes.getSize()));

    expectRefused ("damaged.m4a", { "decoding failed" });
}

// A file libavformat knows but that holds no sound, and one it does not know at all.
TEST_F (ContainedAudio, FilesWithoutAudioAreRefused)
{
    shell ("ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=10:duration=1 -c:v mpeg4 silent.mp4");
    expectRefused ("silent.mp4", { "its MP4 holds no audio stream" });

    file ("notes.m4a").replaceWithText ("not a recording at all, only words\n");
    expectRefused ("notes.m4a", { "not a valid M4A file" });
}

// FFmpeg's libraries are loaded only when a file needs them. Where they cannot be loaded (here
// libavformat hidden behind an empty file, in a mount namespace of the test's own), an M4A is
// refused with the file's name and the loader's reason, and a WAV still renders.
TEST_F (ContainedAudio, WithoutFfmpegsLibrariesAnM4aIsRefusedAndAWavRenders)
{
    // libavformat by its soname (libavformat.so.59), the file the loader opens.
    const auto sonames = juce::File ("/usr/lib/x86_64-linux-gnu").findChildFiles (juce::File::findFiles, false, "libavformat.so.??");
    if (sonames.size() != 1 || std::system ("unshare -rm sh -c 'mount --bind /dev/null /dev/null' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no single libavformat soname, or no mount namespace for this user";
    const auto library = sonames[0].getFullPathName();

    shell ("ffmpeg -v error -y -i tone.wav -c:a aac -b:a 128k tone.m4a");
    const juce::String hidden = "unshare -rm sh -c 'mount --bind /dev/null " + library + " && exec \"$0\" \"$@\"' '"
                              + juce::String (KDV_RENDER_TOOL) + "' ";
    shell (hidden + "tone.m4a out.m4a.wav 2>m4a.err; test $? -eq 1");
    const auto error = file ("m4a.err").loadFileAsString().trim();
    EXPECT_TRUE (error.startsWith ("kdv-render: error: cannot read \"tone.m4a\": FFmpeg's libraries")) << error;
    EXPECT_TRUE (error.contains ("libavformat.so")) << error;
    EXPECT_FALSE (file ("out.m4a.wav").exists());

    shell (hidden + "tone.wav out.wav --quiet");
    EXPECT_TRUE (file ("out.wav").existsAsFile());
}
