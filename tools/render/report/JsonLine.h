#pragma once

#include "report/FileReport.h"

#include <string>

namespace render
{

/** The report as one line of JSON (no line break): file, out, and either input and output
    (peak_dbfs, rms_dbfs, integrated_lufs, loudness_range_lu, true_peak_dbtp; the output
    also clipped_samples and samples_over_full_scale) with gain_reduction (max_db, mean_db),
    or error. A loudness below the gate is null. With a loudness target or a ceiling,
    loudness (target_lufs, ceiling_dbtp, rendered_lufs, gain_db, limiter: max_db and share of
    the time) as well; output then holds the finished file's figures. Strings hold names as
    given, byte for byte: UTF-8 as it is, and each byte that is not part of valid UTF-8 as
    the escape \udcXX (XX its value: the lone surrogates Python's surrogateescape uses, so
    os.fsencode() gives the bytes back). */
juce::String jsonLine (const FileReport& report);

/** `bytes` as a JSON string, quoted, in that form. */
std::string jsonString (const std::string& bytes);

} // namespace render
