#pragma once

#include "report/FileReport.h"

#include <vector>

namespace render
{

/** The closing table of a batch, one row per file: its result, output peak, samples clipped, integrated
    loudness and loudness range (input -> output) and largest gain reduction; a failed
    file's row gives the reason. */
juce::String batchTable (const std::vector<FileReport>& reports, const juce::String& settings);

} // namespace render
