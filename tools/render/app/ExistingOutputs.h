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

} // namespace render
