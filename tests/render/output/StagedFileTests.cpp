// The staged file: unnamed while it is written (nothing to leave behind, whatever ends the
// process), committed without replacing a name taken since the command checked, and, in the
// fallback for filesystems without unnamed files, created under a name it never finds: a
// symlink planted under the temporary's name (as anyone may in a shared folder, the name
// being predictable) is neither followed nor opened.

#include "output/StagedFile.h"

#include "errors/RenderError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace
{
using Naming = render::StagedFile::Naming;

juce::File freshFolder (const juce::String& name)
{
    const auto dir = juce::File (KDV_RENDER_TEST_DIR).getChildFile ("StagedFile." + name);
    dir.deleteRecursively();
    EXPECT_TRUE (dir.createDirectory());
    return dir;
}

juce::StringArray namesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

void stageAndCommit (const juce::File& target, Naming naming, const juce::String& text, bool replace)
{
    render::StagedFile staged (target, naming);
    ASSERT_TRUE (staged.createStream()->writeText (text, false, false, nullptr));
    staged.commit (replace);
}

TEST (StagedFile, IsUnnamedWhileWrittenWhereTheFilesystemAllows)
{
    const auto dir = freshFolder ("Unnamed");
    const auto target = dir.getChildFile ("out.wav");

    render::StagedFile staged (target);
    if (staged.temporary() != juce::File())
        GTEST_SKIP() << "this filesystem has no unnamed files (O_TMPFILE)";

    ASSERT_TRUE (staged.createStream()->writeText ("rendered", false, false, nullptr));
    EXPECT_TRUE (namesIn (dir).isEmpty()) << namesIn (dir).joinIntoString (", ");
    staged.commit (false);
    EXPECT_EQ (namesIn (dir), juce::StringArray ("out.wav"));
    EXPECT_EQ (target.loadFileAsString(), "rendered");
}

TEST (StagedFile, ACommitReplacesANameTakenSinceTheCheckOnlyWhenTold)
{
    for (const auto naming : { Naming::unnamedWherePossible, Naming::named })
    {
        SCOPED_TRACE (naming == Naming::named ? "named" : "unnamed");
        const auto dir = freshFolder ("Taken");
        const auto target = dir.getChildFile ("out.wav");

        {
            render::StagedFile staged (target, naming);
            ASSERT_TRUE (staged.createStream()->writeText ("rendered", false, false, nullptr));
            ASSERT_TRUE (target.replaceWithText ("precious")); // created while the render ran

            try
            {
                staged.commit (false);
                ADD_FAILURE() << "the commit replaced a file";
            }
            catch (const render::RenderError& e)
            {
                EXPECT_EQ (e.kind, render::RenderError::Kind::output);
                EXPECT_EQ (std::string (e.what()), "cannot write \"" + target.getFullPathName().toStdString()
                                                       + "\": a file of that name appeared during the render and was left as it is (File exists)");
            }
        }
        EXPECT_EQ (target.loadFileAsString(), "precious");
        EXPECT_EQ (namesIn (dir), juce::StringArray ("out.wav")) << "the staged file was left behind";

        stageAndCommit (target, naming, "rendered", true);
        EXPECT_EQ (target.loadFileAsString(), "rendered");
        EXPECT_EQ (namesIn (dir), juce::StringArray ("out.wav"));
    }
}

// Any name the filesystem takes can be staged and committed: the fallback's temporary name,
// which adds a suffix, is cut to fit.
TEST (StagedFile, ALongestNameIsStagedAndCommitted)
{
    juce::String name;
    while (name.getNumBytesAsUTF8() + 2 + 4 <= 255)
        name += juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")); // e acute: two bytes, never cut in half
    name += "a.wav";
    ASSERT_LE (name.getNumBytesAsUTF8(), 255u);

    for (const auto naming : { Naming::unnamedWherePossible, Naming::named })
    {
        for (const bool replace : { false, true })
        {
            SCOPED_TRACE ((naming == Naming::named ? "named, " : "unnamed, ") + juce::String (replace ? "replacing" : "new"));
            const auto dir = freshFolder ("Long");
            const auto target = dir.getChildFile (name);
            if (replace) // not through JUCE, whose own temporary name would be too long
            {
                std::FILE* previous = std::fopen (target.getFullPathName().toRawUTF8(), "w");
                ASSERT_NE (previous, nullptr);
                std::fputs ("previous", previous);
                std::fclose (previous);
            }

            stageAndCommit (target, naming, "rendered", replace);
            EXPECT_EQ (target.loadFileAsString(), "rendered");
            EXPECT_EQ (namesIn (dir), juce::StringArray (name));
        }
    }
}

TEST (StagedFile, ANameAlreadyTakenIsNeverOpenedNorFollowed)
{
    const auto dir = freshFolder ("Planted");
    const auto target = dir.getChildFile ("out.wav");
    const auto victim = dir.getChildFile ("victim.wav");
    ASSERT_TRUE (victim.replaceWithText ("precious"));

    // The names come from a process id and a counter: a first staged file shows the next one.
    juce::String probeName;
    {
        const render::StagedFile probe (target, Naming::named);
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
        render::StagedFile staged (target, Naming::named);
        EXPECT_EQ (staged.temporary(), planted (3));
        ASSERT_TRUE (staged.createStream()->writeText ("rendered", false, false, nullptr));
        staged.commit (false);
    }

    EXPECT_EQ (victim.loadFileAsString(), "precious");
    EXPECT_FALSE (dir.getChildFile ("created.wav").exists());
    EXPECT_EQ (target.loadFileAsString(), "rendered");
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE (planted (k).isSymbolicLink()) << "a planted link was removed or replaced";
}
} // namespace
