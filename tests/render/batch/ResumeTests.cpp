// A batch that is stopped part-way says what became of every file, and --skip-existing goes
// on from there: the outputs already whole are left alone, only the rest are rendered.

#include "RenderToolFixture.h"

#include <cmath>
#include <sys/stat.h>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

// The file's inode and modification time: the same only if nobody wrote or replaced it.
std::pair<ino_t, long long> identity (const juce::File& f)
{
    struct stat info {};
    if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return { 0, 0 };
    return { info.st_ino, (long long) info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec };
}

float bursts (int ch, int i, double rate)
{
    const double t = i / rate;
    const double amplitude = std::fmod (t, 0.4) < 0.2 ? 0.7 : 0.05;
    return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * t));
}

class ResumeTest : public RenderToolTest
{
protected:
    void writeInputs()
    {
        writeWav (file ("a.wav"), 2, 48000.0, 72000, [] (int ch, int i) { return bursts (ch, i, 48000.0); });
        writeAudio (file ("b.flac"), Format::flac, 1, 44100.0, 16, 50000, [] (int ch, int i) { return bursts (ch, i, 44100.0); });
        writeWav (file ("c.wav"), 2, 48000.0, 30000, [] (int ch, int i) { return bursts (ch, i + 999, 48000.0); });
        writeWav (file ("d.wav"), 2, 48000.0, 40000, [] (int ch, int i) { return bursts (ch, i + 77, 48000.0); });
    }

    static juce::var parsed (const juce::String& line)
    {
        juce::var object;
        EXPECT_TRUE (juce::JSON::parse (line, object).wasOk()) << line;
        return object;
    }

    /** The table's row of `name`, or an empty string. */
    static juce::String rowOf (const juce::String& table, const juce::String& name)
    {
        for (const auto& line : juce::StringArray::fromLines (table))
            if (line.trim().startsWith (name + " "))
                return line;
        return {};
    }
};

// Outputs that exist are left alone (not rewritten, not even their inputs read), the missing
// one is rendered as a fresh batch would, and the table, the summary and the JSON say which.
TEST_F (ResumeTest, SkipExistingRendersOnlyTheMissingOutputs)
{
    writeInputs();
    const juce::StringArray inputs { "a.wav", "b.flac", "c.wav" };

    auto args = inputs;
    args.addArray ({ "--out-dir", "out", "--quiet" });
    ASSERT_EQ (render (args).exitCode, 0);
    const auto bBefore = bytesOf (file ("out/b.wav"));
    const auto aBefore = identity (file ("out/a.wav")), cBefore = identity (file ("out/c.wav"));
    ASSERT_TRUE (file ("out/b.wav").deleteFile());
    // A skipped input is never read: this one would now fail.
    file ("c.wav").replaceWithText ("not audio any more");

    auto resume = inputs;
    resume.addArray ({ "--out-dir", "out", "--skip-existing" });
    const auto run = render (resume);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.errLines ("error").isEmpty()) << run.err;

    EXPECT_TRUE (bytesOf (file ("out/b.wav")) == bBefore) << "the missing output differs from the first batch's";
    EXPECT_EQ (identity (file ("out/a.wav")), aBefore) << "a skipped output was written";
    EXPECT_EQ (identity (file ("out/c.wav")), cBefore) << "a skipped output was written";

    EXPECT_TRUE (run.out.contains ("3 files, 1 rendered, 2 skipped (already there), 0 failed")) << run.out;
    EXPECT_TRUE (rowOf (run.out, "a.wav").contains (" skipped")) << run.out;
    EXPECT_TRUE (rowOf (run.out, "b.flac").contains (" ok ")) << run.out;
    EXPECT_TRUE (rowOf (run.out, "c.wav").contains (" skipped")) << run.out;

    // Again, with everything there: nothing is rendered, each line says skipped.
    resume.add ("--json");
    const auto again = render (resume);
    ASSERT_EQ (again.exitCode, 0) << again.err;
    const auto lines = juce::StringArray::fromLines (again.out.trimEnd());
    ASSERT_EQ (lines.size(), 3) << again.out;
    for (int i = 0; i < 3; ++i)
    {
        const auto object = parsed (lines[i]);
        EXPECT_EQ (object["file"].toString(), inputs[i]);
        EXPECT_EQ (object["status"].toString(), "skipped") << lines[i];
        EXPECT_FALSE (object.hasProperty ("error")) << lines[i];
        EXPECT_FALSE (object.hasProperty ("output")) << "figures of a file that was not rendered: " << lines[i];
    }
    EXPECT_EQ (identity (file ("out/a.wav")), aBefore);

    // A single render skips its OUT the same way.
    const auto single = render ({ "a.wav", "out/a.wav", "--skip-existing" });
    EXPECT_EQ (single.exitCode, 0) << single.err;
    EXPECT_TRUE (single.out.contains ("skipped")) << single.out;
    EXPECT_EQ (identity (file ("out/a.wav")), aBefore);
}

TEST_F (ResumeTest, SkipExistingIsRefusedWhereItCannotBeKept)
{
    writeInputs();
    ASSERT_TRUE (file ("out/a.wav").createDirectory()); // not a file: neither kept nor rendered

    const struct
    {
        juce::StringArray args;
        std::vector<const char*> messageParts;
    } cases[] {
        { { "a.wav", "c.wav", "--out-dir", "fresh", "--skip-existing", "-y" }, { "--skip-existing", "--overwrite" } },
        { { "a.wav", "c.wav", "--out-dir", "fresh", "--skip-existing", "--overwrite" }, { "--skip-existing", "--overwrite" } },
        { { "c.wav", "a.wav", "--out-dir", "out", "--skip-existing" }, { "out/a.wav", "not a file" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = render (c.args);
        EXPECT_EQ (run.exitCode, 2) << run.err;
        EXPECT_EQ (run.errLines().size(), 1) << run.err;
        for (const auto* part : c.messageParts)
            EXPECT_TRUE (run.err.contains (part)) << "missing \"" << part << "\" in: " << run.err;
        EXPECT_FALSE (file ("fresh").exists());
        EXPECT_FALSE (file ("out/c.wav").exists());
    }
}

// Stopped while its second file is being written (one job): the first is whole, the second
// interrupted, the rest never started; the table and the JSON say so of each, and a re-run
// with --skip-existing renders exactly what is missing, as a batch never stopped would.
TEST_F (ResumeTest, AnInterruptedBatchReportsEveryFileAndResumes)
{
    writeInputs();
    const juce::StringArray inputs { "a.wav", "b.flac", "c.wav", "d.wav" };

    for (const bool json : { false, true })
    {
        SCOPED_TRACE (json ? "json" : "table");
        file ("out").deleteRecursively();

        auto args = inputs;
        args.addArray ({ "--out-dir", "out", "--jobs", "1" });
        if (json)
            args.add ("--json");
        const auto run = wait (start (args, interruptAtFile (2)));
        ASSERT_EQ (partialFilesWrittenBeforeTheInterrupt().size(), 2) << run.err;

        EXPECT_EQ (run.exitCode, 130) << run.err;
        EXPECT_EQ (run.errLines ("error").size(), 1) << run.err;
        EXPECT_TRUE (run.err.contains ("interrupted")) << run.err;
        EXPECT_TRUE (file ("out/a.wav").existsAsFile());
        for (const auto* name : { "out/b.wav", "out/c.wav", "out/d.wav" })
            EXPECT_FALSE (file (name).exists()) << name;
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();

        const char* statuses[] { "rendered", "interrupted", "not started", "not started" };
        if (json)
        {
            const auto lines = juce::StringArray::fromLines (run.out.trimEnd());
            ASSERT_EQ (lines.size(), 4) << run.out;
            for (int i = 0; i < 4; ++i)
            {
                const auto object = parsed (lines[i]);
                EXPECT_EQ (object["file"].toString(), inputs[i]);
                EXPECT_EQ (object["status"].toString(), statuses[i]) << lines[i];
                EXPECT_EQ (object.hasProperty ("output"), i == 0) << lines[i];
            }
        }
        else
        {
            EXPECT_TRUE (run.out.contains ("4 files, 1 rendered, 0 failed, 1 interrupted, 2 not started")) << run.out;
            EXPECT_TRUE (rowOf (run.out, "a.wav").contains (" ok ")) << run.out;
            for (int i = 1; i < 4; ++i)
                EXPECT_TRUE (rowOf (run.out, inputs[i]).endsWith (statuses[i])) << run.out;
        }
    }

    const auto aBefore = identity (file ("out/a.wav"));
    auto resume = inputs;
    resume.addArray ({ "--out-dir", "out", "--skip-existing", "--quiet" });
    const auto resumed = render (resume);
    ASSERT_EQ (resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ (identity (file ("out/a.wav")), aBefore);

    auto whole = inputs;
    whole.addArray ({ "--out-dir", "whole", "--quiet" });
    ASSERT_EQ (render (whole).exitCode, 0);
    for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        EXPECT_TRUE (bytesOf (file ("out").getChildFile (name)) == bytesOf (file ("whole").getChildFile (name))) << name;
}

} // namespace
