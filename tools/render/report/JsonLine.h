#pragma once

#include "report/FileReport.h"

#include <nlohmann/json.hpp>

#include <string>

namespace render
{

/** The report as one line of JSON (no line break): file, out, and either input and output
    (peak_dbfs, rms_dbfs, integrated_lufs, loudness_range_lu, true_peak_dbtp; the output
    also clipped_samples and samples_over_full_scale; both sample_rate, channels, frames and
    duration_s, and the output format, bitrate_kbps for a lossy file and bits_per_sample for
    a lossless one) with gain_reduction (max_db, mean_db) and settings (preset, parameters),
    or error. A loudness below the gate is null. With a loudness target or a ceiling,
    loudness (target_lufs, ceiling_dbtp, rendered_lufs, gain_db, limiter: max_db and share of
    the time) as well; output then holds the finished file's figures. Strings hold names as
    given, byte for byte: UTF-8 as it is, and each byte that is not part of valid UTF-8 as
    the escape \udcXX (XX its value: the lone surrogates Python's surrogateescape uses, so
    os.fsencode() gives the bytes back). */
juce::String jsonLine (const FileReport& report);

/** The settings as JSON: preset (null for none) and parameters, each ID with its value. */
nlohmann::ordered_json settingsJson (const UsedSettings& settings);

/** A parameter's value as JSON: a number (to 4 decimals), a choice's name, true or false. */
nlohmann::ordered_json parameterValueJson (const ParameterValue& value);

/** `bytes` as a JSON string, quoted, in that form. */
std::string jsonString (const std::string& bytes);

} // namespace render
