#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace render
{

/** A file written in its target's folder without a name and linked into place only when
    complete, so a failed, interrupted or killed run never leaves a half-written target, nor
    anything else: until the commit the file is unnamed (O_TMPFILE), and the system removes it
    with its last descriptor, whatever ends the process.

    Where the filesystem has no unnamed files, the fallback is a hidden temporary, created
    exclusively (it never opens a file or follows a symlink already there, even one planted
    under its name in a shared folder) and deleted when this object goes; its name is cut
    to fit, so any target name the filesystem accepts can be staged.

    Either way the file is written only through the descriptor that created it, and a commit
    without `replace` cannot replace a file that appeared under the target's name since the
    command checked (linkat, or renameat2 with RENAME_NOREPLACE): that commit fails instead. */
class StagedFile
{
public:
    enum class Naming { unnamedWherePossible, named };

    /** Stages `target` in its folder, which must exist; a default File stages a file that is
        never committed (standard output's, a spool) in the temporary folder ($TMPDIR).
        Throws an output error, with the system's reason, if it cannot. `Naming::named`
        forces the fallback, for tests. */
    explicit StagedFile (const juce::File& target, Naming naming = Naming::unnamedWherePossible);
    ~StagedFile();

    /** The fallback's temporary name; a default File while the file is unnamed. */
    const juce::File& temporary() const noexcept { return temp; }
    const juce::File& target() const noexcept    { return finalFile; }

    /** The target for a message: "\"/path/out.wav\"", or "standard output". */
    std::string shownName() const;

    /** A stream into the file, through its descriptor; it can seek (a WAV writer goes back to
        fill in its header). It must be gone before commit(). */
    std::unique_ptr<juce::OutputStream> createStream();

    /** A stream reading the file back from its start, through the same descriptor (a staged
        render read for a second pass is the file written, never one put in its place).
        Independent of createStream()'s position; it must be gone before commit(). */
    std::unique_ptr<juce::InputStream> readBack();

    /** A duplicate of the file's descriptor, for a library that writes to descriptors (the
        caller closes it, before commit()); -1 on failure. */
    int duplicateDescriptor() const;

    /** The file's size in bytes, as written so far. */
    juce::int64 size() const;

    /** Notes why a write into the file failed (the first reason counts), for the message. */
    void noteWriteFailure (const std::string& reason);

    /** The first write failure's reason; empty when none failed. */
    const std::string& writeFailure() const noexcept { return failure; }

    /** Closes the file and gives it the target's name; throws an output error, with the
        system's reason, if it cannot, if any write into it failed, or, without `replace`,
        if something is there under that name by now (which is then left as it is). */
    void commit (bool replace);

private:
    void closeDescriptor();
    [[noreturn]] void failCreate (int error) const;

    juce::File finalFile, folder, temp;
    int descriptor = -1;
    std::string failure; // the first failed write's reason
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (StagedFile)
};

} // namespace render
