// "-" as IN and OUT, through a real shell pipe: the same file as from and to a named file,
// stdout carrying only the audio and every message on stderr.

#include "RenderToolFixture.h"

#include <cmath>
#include <cstdlib>

class PipeTest : public RenderToolTest
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        writeWav (file ("in.wav"), 2, 48000.0, 48000, [] (int ch, int i)
        {
            return (float) (0.5 * std::sin (2.0 * M_PI * (200.0 + 100.0 * ch) * i / 48000.0) * (i % 12000 < 6000 ? 1.0 : 0.1));
        });
    }

    // Runs a shell command line in the test's directory; "kdv" stands for the tool.
    int shell (const juce::String& commandLine)
    {
        const auto command = "cd '" + dir.getFullPathName() + "' && " + commandLine.replace ("kdv ", juce::String ("'") + KDV_RENDER_TOOL + "' ");
        return WEXITSTATUS (std::system (command.toRawUTF8()));
    }

    bool sameBytes (const juce::String& a, const juce::String& b)
    {
        juce::MemoryBlock x, y;
        return file (a).loadFileAsData (x) && file (b).loadFileAsData (y) && x.getSize() > 44 && x == y;
    }
};

TEST_F (PipeTest, StandardInputRendersAsTheFileItCarries)
{
    ASSERT_EQ (shell ("kdv - piped.flac < in.wav 2> err.txt"), 0) << file ("err.txt").loadFileAsString();
    ASSERT_EQ (render ({ "in.wav", "named.flac" }).exitCode, 0);
    EXPECT_TRUE (sameBytes ("piped.flac", "named.flac"));
}

TEST_F (PipeTest, StandardOutputCarriesOnlyTheAudio)
{
    ASSERT_EQ (shell ("kdv in.wav - --format flac > piped.flac 2> err.txt"), 0) << file ("err.txt").loadFileAsString();
    ASSERT_EQ (render ({ "in.wav", "named.flac" }).exitCode, 0);
    EXPECT_TRUE (sameBytes ("piped.flac", "named.flac"));

    // The summary went to stderr, beside the messages.
    EXPECT_TRUE (file ("err.txt").loadFileAsString().contains ("in.wav -> -"));
}

TEST_F (PipeTest, BetweenOtherPrograms)
{
    if (std::system ("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";

    // A WAV streamed by ffmpeg (its sizes never filled in) in, a WAV out to another program.
    ASSERT_EQ (shell ("ffmpeg -v error -i in.wav -c:a pcm_s24le -f wav - | kdv - - --format wav 2> err.txt | cat > piped.wav"), 0)
        << file ("err.txt").loadFileAsString();
    ASSERT_EQ (render ({ "in.wav", "named.wav" }).exitCode, 0);
    EXPECT_TRUE (sameBytes ("piped.wav", "named.wav"));
}

TEST_F (PipeTest, StandardOutputNeedsAFormat)
{
    EXPECT_EQ (shell ("kdv in.wav - > out.bin 2> err.txt"), 2);
    EXPECT_TRUE (file ("err.txt").loadFileAsString().contains ("--format"));
    EXPECT_EQ (file ("out.bin").getSize(), 0);
}
