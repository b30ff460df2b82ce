// Where an output goes and what its errors say: a single OUT's folder must exist (only
// --out-dir is created), ".." is followed as the system follows it, any name the filesystem
// takes can be written, a failed write names its file and the system's reason, and an MP3's
// bit rate is the one written.

#include "RenderToolFixture.h"

#include <cmath>
#include <cstdlib>

namespace
{
float tone (int ch, int i) { return (float) (0.3 * std::sin (0.013 * i + ch)); }

class OutputNameTest : public RenderToolTest
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        writeWav (file ("in.wav"), 2, 48000.0, 48000, tone);
    }

    // Runs a shell command line in the test's directory; "kdv" stands for the tool.
    int shell (const juce::String& commandLine)
    {
        const auto command = "cd '" + dir.getFullPathName() + "' && " + commandLine.replace ("kdv ", juce::String ("'") + KDV_RENDER_TOOL + "' ");
        return WEXITSTATUS (std::system (command.toRawUTF8()));
    }
};

TEST_F (OutputNameTest, AMissingFolderIsRefusedAndNotCreated)
{
    const auto missing = file ("nonexist/dir").getFullPathName();

    const struct { juce::StringArray args; juce::String refused; } cases[] {
        { { "in.wav", "nonexist/dir/q.wav" }, "nonexist/dir/q.wav" },
        { { "in.wav", "q.wav", "--plot", "nonexist/dir/q.png" }, "nonexist/dir/q.png" },
        { { "--snapshot", "nonexist/dir/q.png" }, "nonexist/dir/q.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = render (c.args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.errLines(), juce::StringArray ("kdv-render: error: cannot write \"" + file (c.refused).getFullPathName()
                                                      + "\": its folder \"" + missing + "\" does not exist (No such file or directory);"
                                                      " kdv-render creates only --out-dir"));
        EXPECT_FALSE (file ("nonexist").exists());
        EXPECT_FALSE (file ("q.wav").exists());
    }

    // --out-dir is created, parents and all.
    const auto batch = render ({ "in.wav", "--out-dir", "new/sub", "--quiet" });
    EXPECT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_TRUE (file ("new/sub/in.wav").existsAsFile());
}

// d/up/../run/x.wav, where up is a link into another folder, is that folder's sibling run/x.wav,
// as the shell, cat or sox would take it; never d/run/x.wav.
TEST_F (OutputNameTest, DotDotIsFollowedAsTheSystemFollowsIt)
{
    ASSERT_TRUE (file ("real/sub").createDirectory());
    ASSERT_TRUE (file ("real/run").createDirectory());
    ASSERT_TRUE (file ("d/run").createDirectory());
    ASSERT_TRUE (file ("real/sub").createSymbolicLink (file ("d/up"), false));

    const auto run = render ({ "in.wav", "d/up/../run/x.wav", "--quiet" });
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (file ("real/run/x.wav").existsAsFile());
    EXPECT_FALSE (file ("d/run/x.wav").exists());

    // Where the system cannot go, neither does kdv-render.
    const auto lost = render ({ "in.wav", "d/gone/../run/y.wav" });
    EXPECT_EQ (lost.exitCode, 2);
    EXPECT_TRUE (lost.err.startsWith ("kdv-render: error: cannot resolve \"d/gone/../run/y.wav\": No such file or directory")) << lost.err;
    EXPECT_FALSE (file ("d/run/y.wav").exists());
}

// The longest name the filesystem takes: as a new file, replacing one, and through the
// loudness finish, whose staged files sit beside it.
TEST_F (OutputNameTest, TheLongestValidNameIsWritten)
{
    juce::String name;
    while (name.getNumBytesAsUTF8() + 2 + 4 <= 255)
        name += juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));
    name += "a.wav";
    ASSERT_EQ (name.getNumBytesAsUTF8(), 255u);

    for (const auto& extra : { juce::StringArray(), juce::StringArray { "-y" }, juce::StringArray { "-y", "--loudness", "-20" } })
    {
        SCOPED_TRACE (extra.joinIntoString (" "));
        auto args = juce::StringArray { "in.wav", name, "--quiet" };
        args.addArray (extra);
        const auto run = render (args);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (readAudio (file (name)).samples.getNumSamples(), 48000);
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
    }
}

// A write the system refuses (here a file size limit, as a full disk would) names the file and
// the system's reason, each file of a batch its own.
TEST_F (OutputNameTest, AFailedWriteNamesItsFileAndTheSystemsReason)
{
    // Noise, which FLAC cannot pack into less than the limit.
    juce::Random random (3);
    writeWav (file ("b.wav"), 1, 48000.0, 48000, [&] (int, int) { return 0.5f * (random.nextFloat() - 0.5f); });
    writeWav (file ("in.wav"), 2, 48000.0, 48000, [&] (int, int) { return 0.5f * (random.nextFloat() - 0.5f); });

    for (const auto* format : { "wav", "flac", "mp3" })
    {
        SCOPED_TRACE (format);
        // 20 blocks of 512 bytes; SIGXFSZ ignored, so the write fails with EFBIG.
        const auto status = shell (juce::String ("trap '' XFSZ; ulimit -f 20; kdv in.wav b.wav --out-dir out-") + format
                                   + " --format " + format + " --quiet 2> err.txt");
        EXPECT_EQ (status, 1);

        const auto lines = juce::StringArray::fromLines (file ("err.txt").loadFileAsString().trimEnd());
        juce::StringArray expected;
        for (const auto* name : { "in", "b" })
            expected.add ("kdv-render: error: cannot write \"" + file (juce::String ("out-") + format + "/" + name + "." + format).getFullPathName()
                          + "\": File too large");
        EXPECT_EQ (lines, expected);
        EXPECT_TRUE (file (juce::String ("out-") + format).findChildFiles (juce::File::findFiles, false, "*").isEmpty());
    }
}

// Below 32 kHz an MP3 is MPEG-2 (up to 160 kb/s) or 2.5 (up to 64): the bit rate written is
// the one asked for, the default comes down to what the rate takes and says so, and a bit
// rate the rate cannot take is refused before anything is written.
TEST_F (OutputNameTest, AnMp3sBitRateIsTheOneWritten)
{
    if (std::system ("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed";

    const auto bitRate = [this] (const juce::String& name)
    {
        const auto probe = "cd '" + dir.getFullPathName() + "' && ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate -of csv=p=0 '"
                         + name + "' > rate.txt";
        EXPECT_EQ (std::system (probe.toRawUTF8()), 0);
        return file ("rate.txt").loadFileAsString().trim().getIntValue() / 1000;
    };

    const struct { double rate; const char* bitrate; int written; } cases[] {
        { 22050.0, "128", 128 }, { 22050.0, "", 160 }, { 11025.0, "", 64 }, { 11025.0, "48", 48 }, { 44100.0, "", 192 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, --bitrate " + c.bitrate);
        writeWav (file ("low.wav"), 2, c.rate, (int) c.rate, tone);
        auto args = juce::StringArray { "low.wav", "low.mp3", "-y" };
        if (*c.bitrate != 0)
            args.addArray ({ "--bitrate", c.bitrate });

        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (bitRate ("low.mp3"), c.written);
        EXPECT_TRUE (run.out.contains ("out MP3 " + juce::String (c.written) + " kb/s")) << run.out;
    }

    writeWav (file ("low.wav"), 2, 22050.0, 22050, tone);
    file ("low.mp3").deleteFile();
    const auto refused = render ({ "low.wav", "low.mp3", "--bitrate", "192" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.errLines(), juce::StringArray ("kdv-render: error: cannot write an MP3 of 192 kb/s at 22050 Hz: "
                                                      "MPEG audio at that rate takes at most 160 kb/s; give a lower --bitrate"));
    EXPECT_FALSE (file ("low.mp3").exists());
}
} // namespace
