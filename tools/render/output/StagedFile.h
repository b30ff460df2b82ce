#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** A file written under a temporary name beside its target and renamed onto it only when
    complete, so a failed or interrupted run never leaves a half-written target. The rename
    is atomic: the target is either the old file or the new one. An uncommitted temporary
    is deleted when this object goes. */
class StagedFile
{
public:
    /** Creates the target's directory if it is missing; throws an output error if it cannot. */
    explicit StagedFile (const juce::File& target);
    ~StagedFile();

    const juce::File& temporary() const noexcept { return temp; }
    const juce::File& target() const noexcept    { return finalFile; }

    /** Renames the temporary onto the target; throws an output error if it cannot. */
    void commit();

private:
    juce::File finalFile, temp;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (StagedFile)
};

} // namespace render
