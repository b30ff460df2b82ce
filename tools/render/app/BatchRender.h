#pragma once

#include "app/CommandLine.h"
#include "app/RunContext.h"

namespace render
{

/** IN... --out-dir DIR: plans the batch (refusing clashes with a usage error before anything
    starts), renders it with one processor per job, each set up from the options, prints an
    error line per failed file on the context's err, a JSON line per file (--json) or the
    closing table on its out, and a clip warning per clipped file on its err. Refuses, before
    anything starts, outputs that already exist (without --overwrite: a usage error) and an
    out-dir that cannot be created or written (an output error, with the system's reason).
    Returns the exit status: 0 when every file was rendered, 1 when any failed, 3
    (clippedExitCode) with --fail-on-clip when none failed but one clipped, 4
    (overCeilingExitCode) when none failed but one stays over its ceiling, 130 when
    interrupted. */
int renderBatch (const Options& options, const juce::String& settingsText, const RunContext& context);

} // namespace render
