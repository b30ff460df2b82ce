#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace render
{

/** A file the command is about to write, as resolved and as the user typed it. */
struct PlannedOutput
{
    juce::File file;
    juce::String shownAs;
};

/** Unless the command said --overwrite, refuses (a usage error, before anything is read)
    outputs that already exist: anything under that name, a dangling link included. Names
    the first as typed, and counts the others. */
void refuseExistingOutputs (const std::vector<PlannedOutput>& outputs, bool overwrite);

/** True when a file (or a link to one) has `file`'s name: an output a run finished, as a
    render's staged file is named only once it is whole. What --skip-existing leaves alone. */
bool finishedOutputExists (const juce::File& file);

/** With --skip-existing, refuses (a usage error) an output whose name something that is not
    a file holds (a directory, a dangling link): neither to be left alone nor rendered. */
void refuseNonFileOutputs (const std::vector<PlannedOutput>& outputs);

} // namespace render
