#pragma once

#include "app/CommandLine.h"
#include "app/RunContext.h"

namespace cp { class Processor; }

namespace render
{

/** IN (or the demo) into OUT through `processor` (its settings already applied, described by
    `settingsText`), with the plot and editor picture asked for; then the summary or, with
    --json, one JSON line on the context's out, and a clip warning and the finish's warnings
    on its err. Every output is checked (and, without --overwrite, refused if it exists)
    before anything is read. Returns the exit status (0; clippedExitCode with --fail-on-clip;
    else overCeilingExitCode where the file stays over its ceiling). Throws a RenderError; with
    --json a failure that is not a usage error is reported as a JSON line first. */
int renderSingleFile (const Options& options, cp::Processor& processor, const juce::String& settingsText,
                      const RunContext& context);

/** --snapshot without OUT: the editor's picture alone, its meters driven by the demo (an
    existing picture replaced only with --overwrite). */
int writeSnapshotOnly (const Options& options, cp::Processor& processor, const juce::String& settingsText,
                       const RunContext& context);

} // namespace render
