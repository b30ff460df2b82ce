// A batch that cannot write is refused before it starts: once, with the system's reason,
// rather than failing each file in turn.

#include "RenderToolFixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Points a batch of three inputs at a directory that cannot be created or written, and expects one
// error for the whole batch. SetUp writes short valid inputs, so the destination is the only
// obstacle. Each test then prepares a bad destination and passes it, with the exact message, to
// expectRefusedOnce, which tries it in quiet and in JSON mode.
class OutputDirectoryTest : public RenderToolTest
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        writeInputs();
    }

    void writeInputs()
    {
        for (const auto* name : { "a.wav", "b.wav", "c.wav" })
            writeWav (file (name), 1, 48000.0, 4800, [] (int, int i) { return 0.1f * (float) ((i % 100) - 50) / 50.0f; });
    }

    void expectRefusedOnce (const juce::String& outDir, const juce::String& message)
    {
        for (const auto* mode : { "--quiet", "--json" })
        {
            SCOPED_TRACE (mode);
            const auto run = render ({ "a.wav", "b.wav", "c.wav", "--out-dir", outDir, mode });
            EXPECT_EQ (run.exitCode, 1);
            // Compares the complete list of error lines, so one error per input would fail here.
            EXPECT_EQ (run.errLines(), juce::StringArray ("kdv-render: error: " + message)) << run.err;
            EXPECT_TRUE (run.out.isEmpty()) << run.out;
        }
    }
};

TEST_F (OutputDirectoryTest, ADirectoryThatCannotBeCreatedIsRefusedOnceWithTheReason)
{
    file ("notes.txt").replaceWithText ("a file, not a directory");
    // The parent is a regular file, so creating a folder beneath it fails whatever the user's
    // permissions.
    expectRefusedOnce ("notes.txt/renders", "cannot create the directory \"notes.txt/renders\": Not a directory");
    EXPECT_EQ (file ("notes.txt").loadFileAsString(), "a file, not a directory");
}

TEST_F (OutputDirectoryTest, ADirectoryThatCannotBeWrittenIsRefusedOnceWithTheReason)
{
    // File permissions do not stop root: the tool runs as a user they stop.
    if (std::string whyNot; ! runAsUnprivilegedUser (whyNot))
        GTEST_SKIP() << whyNot;
    writeInputs();

    ASSERT_TRUE (file ("locked").createDirectory());
    ::chmod (file ("locked").getFullPathName().toRawUTF8(), 0555);
    // Mode 0555 allows listing and entering but not adding entries: the existing folder fails on
    // writing, a new subfolder on creation.
    expectRefusedOnce ("locked", "cannot write into the directory \"locked\": Permission denied");
    expectRefusedOnce ("locked/sub", "cannot create the directory \"locked/sub\": Permission denied");
    ::chmod (file ("locked").getFullPathName().toRawUTF8(), 0755);
}
} // namespace
