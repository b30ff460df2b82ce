#pragma once

#include "report/FileReport.h"

namespace render
{

/** The report as one line of JSON (no line break): file, out, and either input and output
    (peak_dbfs, rms_dbfs, integrated_lufs, loudness_range_lu, true_peak_dbtp; the output
    also clipped_samples and samples_over_full_scale) with gain_reduction (max_db, mean_db),
    or error. A loudness below the gate is null. With a loudness target or a ceiling,
    loudness (target_lufs, ceiling_dbtp, rendered_lufs, gain_db, limiter: max_db and share of
    the time) as well; output then holds the finished file's figures. */
juce::String jsonLine (const FileReport& report);

} // namespace render
