// No file is replaced by surprise: one path alone is never taken as OUT, an existing output
// is replaced only with --overwrite (or -y), in a batch too, and every file the command
// refuses to write keeps its bytes.

#include "RenderToolFixture.h"

#include <cmath>
#include <sys/ioctl.h>

namespace
{
class NoSurpriseTest : public RenderToolTest
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        writeWav (file ("take.wav"), 1, 48000.0, 3 * 48000, [] (int, int i) { return 0.3f * (float) std::sin (0.02 * i); });
        writeWav (file ("take2.wav"), 2, 48000.0, 48000, [] (int ch, int i) { return 0.2f * (float) std::sin (0.03 * i + ch); });
    }

    juce::MemoryBlock bytes (const juce::String& name) const
    {
        juce::MemoryBlock data;
        file (name).loadFileAsData (data);
        return data;
    }

    /** Runs, expecting a refusal naming `parts`, and checks every file named in `kept` is as it was. */
    void expectRefused (const juce::StringArray& args, const std::vector<const char*>& parts, const juce::StringArray& kept)
    {
        std::vector<juce::MemoryBlock> before;
        for (const auto& name : kept)
            before.push_back (bytes (name));

        const auto run = render (args);

        EXPECT_EQ (run.exitCode, 2) << run.err;
        ASSERT_EQ (run.errLines().size(), 1) << run.err;
        EXPECT_TRUE (run.err.startsWith ("kdv-render: error: ")) << run.err;
        for (const auto* part : parts)
            EXPECT_TRUE (run.err.contains (part)) << "missing \"" << part << "\" in: " << run.err;
        EXPECT_TRUE (run.out.isEmpty()) << run.out;

        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE (bytes (kept[(int) i]) == before[i]) << kept[(int) i] << " was changed";
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();
    }
};

TEST_F (NoSurpriseTest, OnePathAloneIsRefusedWithTheTwoRightForms)
{
    expectRefused ({ "take.wav" }, { "one path (\"take.wav\") is not enough", "IN OUT", "--demo OUT" }, { "take.wav" });
    expectRefused ({ "take.wav", "--preset", "Vocal: upfront", "--overwrite" }, { "one path" }, { "take.wav" });

    // Two recordings, typed as if for a batch: the second is an existing OUT.
    expectRefused ({ "take.wav", "take2.wav" }, { "\"take2.wav\" already exists", "--overwrite" }, { "take.wav", "take2.wav" });

    // The demo only by name, and then into one OUT.
    expectRefused ({ "--demo", "take.wav" }, { "\"take.wav\" already exists" }, { "take.wav" });
    expectRefused ({ "--demo", "take2.wav", "take.wav" }, { "--demo", "one path" }, { "take.wav", "take2.wav" });
}

TEST_F (NoSurpriseTest, AnExistingOutputIsReplacedOnlyWithOverwrite)
{
    const juce::String previous = "an earlier render";
    file ("out.wav").replaceWithText (previous);
    file ("plot.png").replaceWithText (previous);

    expectRefused ({ "take.wav", "out.wav" }, { "\"out.wav\" already exists; add --overwrite (or -y) to replace it" },
                   { "take.wav", "out.wav" });
    expectRefused ({ "take.wav", "new.wav", "--plot", "plot.png" }, { "\"plot.png\" already exists" }, { "take.wav", "plot.png" });
    EXPECT_FALSE (file ("new.wav").exists());

    for (const auto* flag : { "--overwrite", "-y" })
    {
        SCOPED_TRACE (flag);
        file ("out.wav").replaceWithText (previous);
        const auto before = bytes ("take.wav");

        const auto run = render ({ "take.wav", "out.wav", flag, "--quiet" });

        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (readAudio (file ("out.wav")).samples.getNumSamples(), 3 * 48000) << "not replaced by the render";
        EXPECT_TRUE (bytes ("take.wav") == before) << "the input was changed";
    }
}

TEST_F (NoSurpriseTest, ABatchIsRefusedWholeWhenOneOfItsOutputsExists)
{
    ASSERT_TRUE (file ("out").createDirectory());
    file ("out/take2.wav").replaceWithText ("rendered yesterday");
    const juce::StringArray batch { "take.wav", "take2.wav", "--out-dir", "out", "--quiet" };

    expectRefused (batch, { "\"out/take2.wav\" already exists", "--overwrite" }, { "take.wav", "take2.wav", "out/take2.wav" });
    EXPECT_FALSE (file ("out/take.wav").exists()) << "a file was rendered before the refusal";

    auto overwriting = batch;
    overwriting.add ("-y");
    const auto run = render (overwriting);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (readAudio (file ("out/take2.wav")).samples.getNumSamples(), 48000);
    EXPECT_TRUE (file ("out/take.wav").existsAsFile());
}

// The check that OUT does not exist comes before the render; a file created under OUT's name
// while the render runs is not replaced either: the commit itself cannot replace.
TEST_F (NoSurpriseTest, AnOutputCreatedDuringTheRenderIsNotReplaced)
{
    juce::MemoryBlock wav;
    ASSERT_TRUE (file ("take.wav").loadFileAsData (wav));

    int ends[2];
    ASSERT_EQ (::pipe2 (ends, O_CLOEXEC), 0);
    const auto pid = start ({ "-", "out.wav" }, ends[0], -1);
    ::close (ends[0]);

    // Once kdv-render has taken the first bytes, its check is done and it is rendering.
    ASSERT_EQ (::write (ends[1], wav.getData(), 4096), 4096);
    int queued = 1;
    for (int i = 0; i < 6000 && queued > 0; ++i)
    {
        ::ioctl (ends[1], FIONREAD, &queued);
        if (queued > 0)
            ::usleep (10000);
    }
    ASSERT_EQ (queued, 0) << "kdv-render never read standard input";

    file ("out.wav").replaceWithText ("saved by another program meanwhile");
    const auto rest = wav.getSize() - 4096;
    ASSERT_EQ (::write (ends[1], static_cast<const char*> (wav.getData()) + 4096, rest), (ssize_t) rest);
    ::close (ends[1]);

    const auto run = wait (pid);
    EXPECT_EQ (run.exitCode, 1) << run.err;
    EXPECT_EQ (run.errLines(), juce::StringArray ("kdv-render: error: cannot write \"" + file ("out.wav").getFullPathName()
                                                  + "\": a file of that name appeared during the render and was left as it is (File exists)"));
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "saved by another program meanwhile");
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();
}
} // namespace
