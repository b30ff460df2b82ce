#pragma once

#include "app/CommandLine.h"
#include "app/RunContext.h"

namespace render
{

/** IN... --out-dir DIR: plans the batch (refusing clashes with a usage error before anything
    starts), renders it with one processor per job, each set up from the options, prints an
    error line per failed file on the context's err, a JSON line per file (--json) or the
    closing table on its out. Returns the exit status: 0 when every file was rendered, 1 when
    any failed, 130 when interrupted. */
int renderBatch (const Options& options, const juce::String& settingsText, const RunContext& context);

} // namespace render
