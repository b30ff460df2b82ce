#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace render
{

/** A file written under a temporary name beside its target and renamed onto it only when
    complete, so a failed or interrupted run never leaves a half-written target. The rename
    is atomic: the target is either the old file or the new one. An uncommitted temporary
    is deleted when this object goes.

    The temporary is created here, exclusively (it never opens a file or follows a symlink
    that is already there, even one planted under its name in a shared folder), and written
    only through the descriptor that created it. */
class StagedFile
{
public:
    /** Creates the target's directory if it is missing, then the temporary; throws an output
        error, with the system's reason, if either cannot be created. */
    explicit StagedFile (const juce::File& target);
    ~StagedFile();

    const juce::File& temporary() const noexcept { return temp; }
    const juce::File& target() const noexcept    { return finalFile; }

    /** A stream into the temporary, through its descriptor; it can seek (a WAV writer goes
        back to fill in its header). It must be gone before commit(). */
    std::unique_ptr<juce::OutputStream> createStream();

    /** A stream reading the temporary back from its start, through the same descriptor (a
        staged render read for a second pass is the file written, never one put in its place).
        Independent of createStream()'s position; it must be gone before commit(). */
    std::unique_ptr<juce::InputStream> readBack();

    /** A duplicate of the temporary's descriptor, for a library that writes to descriptors
        (the caller closes it, before commit()); -1 on failure. */
    int duplicateDescriptor() const;

    /** The temporary's size in bytes, as written so far. */
    juce::int64 size() const;

    /** Closes the temporary and renames it onto the target; throws an output error, with the
        system's reason, if it cannot or if any write into it failed. */
    void commit();

private:
    juce::File finalFile, temp;
    int descriptor = -1;
    int writeError = 0; // the first failed write's errno
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (StagedFile)
};

} // namespace render
