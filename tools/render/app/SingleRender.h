#pragma once

#include "app/CommandLine.h"
#include "app/RunContext.h"

namespace cp { class Processor; }

namespace render
{

/** IN (or the demo) into OUT through `processor` (its settings already applied, described by
    `settingsText`), with the plot and editor picture asked for; then the summary or, with
    --json, one JSON line on the context's out. Returns the exit status (0). Throws a
    RenderError; with --json a failure that is not a usage error is reported as a JSON line
    first. */
int renderSingleFile (const Options& options, cp::Processor& processor, const juce::String& settingsText,
                      const RunContext& context);

/** --snapshot without OUT: the editor's picture alone, its meters driven by the demo. */
int writeSnapshotOnly (const Options& options, cp::Processor& processor, const juce::String& settingsText,
                       const RunContext& context);

} // namespace render
