#pragma once

#include "engine/FileRender.h"

namespace render
{

/** The outcome of one file's render, as the batch table and the JSON output report it. */
struct FileReport
{
    juce::String file;   // the input as given
    juce::String out;    // the output as written (or as it would have been)
    bool ok = false;
    juce::String error;  // why it failed; empty when ok
    FileFigures figures; // when ok
    bool floatOutput = false;

    /** Samples the file clipped: those beyond full scale, unless a float file kept them. */
    juce::int64 clippedSamples() const noexcept { return floatOutput ? 0 : figures.samplesOverFullScale; }
    /** Samples beyond full scale the file holds: only a float file keeps them. */
    juce::int64 samplesKeptOverFullScale() const noexcept { return floatOutput ? figures.samplesOverFullScale : 0; }
};

/** The report as one line of JSON (no line break): file, out, and either input and output
    (peak_dbfs, rms_dbfs, integrated_lufs, loudness_range_lu, true_peak_dbtp; the output
    also clipped_samples and samples_over_full_scale) with gain_reduction (max_db, mean_db),
    or error. A loudness below the gate is null. */
juce::String jsonLine (const FileReport& report);

/** The warning for an output with samples beyond full scale, without the program's prefix
    ("\"out.wav\": 120 samples over full scale were clipped; --float keeps them"); empty
    when there were none. */
juce::String clipWarning (const FileReport& report);

} // namespace render
