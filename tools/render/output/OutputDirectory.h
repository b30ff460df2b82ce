#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** Creates `dir` and its missing parents (as mkdir -p does). Returns 0, or the errno of the
    step that failed: ENOTDIR, not EEXIST, when a file stands where a directory must be. */
int createDirectories (const juce::File& dir);

/** Makes sure a batch can write into `dir` before its first file starts: creates it (and
    its parents) if missing, then creates and removes a file in it. Throws an output error
    naming it `shownAs` (as typed), with the system's reason, once, rather than failing
    every file in turn. */
void prepareOutputDirectory (const juce::File& dir, const juce::String& shownAs);

} // namespace render
