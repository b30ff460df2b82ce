// The staged file is created, never found: a symlink planted under the temporary's name (as
// anyone may in a shared folder, the name being predictable) is neither followed nor opened.

#include "output/StagedFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
TEST (StagedFile, ANameAlreadyTakenIsNeverOpenedNorFollowed)
{
    const auto dir = juce::File (KDV_RENDER_TEST_DIR).getChildFile ("StagedFile.Planted");
    dir.deleteRecursively();
    ASSERT_TRUE (dir.createDirectory());

    const auto target = dir.getChildFile ("out.wav");
    const auto victim = dir.getChildFile ("victim.wav");
    ASSERT_TRUE (victim.replaceWithText ("precious"));

    // The names come from a process id and a counter: a first staged file shows the next one.
    juce::String probeName;
    {
        const render::StagedFile probe (target);
        probeName = probe.temporary().getFileName();
    }
    const auto prefix = probeName.upToLastOccurrenceOf ("-", true, false);
    const auto next = probeName.fromLastOccurrenceOf ("-", false, false).getIntValue() + 1;

    // The next names taken: two links to the victim and one to a file that does not exist yet.
    const auto planted = [&] (int k) { return dir.getChildFile (prefix + juce::String (next + k)); };
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), planted (0).getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), planted (1).getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (dir.getChildFile ("created.wav").getFullPathName().toRawUTF8(), planted (2).getFullPathName().toRawUTF8()), 0);

    {
        render::StagedFile staged (target);
        EXPECT_EQ (staged.temporary(), planted (3));
        ASSERT_TRUE (staged.createStream()->writeText ("rendered", false, false, nullptr));
        staged.commit();
    }

    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_FALSE (dir.getChildFile ("created.wav").exists());
    EXPECT_EQ (target.loadFileAsString(), "rendered");
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE (planted (k).isSymbolicLink()) << "a planted link was removed or replaced";
}
} // namespace
