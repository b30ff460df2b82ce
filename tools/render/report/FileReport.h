#pragma once

#include "measure/Figures.h"

#include <juce_core/juce_core.h>

namespace render
{

/** The outcome of one file's render, as the batch table and the JSON output report it. */
struct FileReport
{
    juce::String file;   // the input as given
    juce::String out;    // the output as written (or as it would have been)
    bool ok = false;
    juce::String error;  // why it failed; empty when ok
    FileFigures figures; // when ok
};

} // namespace render
