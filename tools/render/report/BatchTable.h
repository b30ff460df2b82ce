#pragma once

#include "report/FileReport.h"

#include <vector>

namespace render
{

/** The closing table of a batch, one row per output: its result, output peak, samples
    clipped, integrated loudness and loudness range (input -> output) and largest gain
    reduction; a failed file's row gives the reason, and a file skipped, interrupted or never
    started says so. Several formats add a format column. */
juce::String batchTable (const std::vector<FileReport>& reports, const juce::String& settings);

} // namespace render
