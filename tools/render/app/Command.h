#pragma once

#include "app/RunContext.h"

#include <juce_core/juce_core.h>

namespace render
{

/** The whole command line (without the program name): help and listings, then the settings
    checked on a processor before anything starts, then the single-file render, the batch or
    the editor picture alone. Returns the exit status; throws a RenderError for the caller to
    report. */
int runCommand (const juce::StringArray& args, const RunContext& context);

} // namespace render
