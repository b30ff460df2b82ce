#pragma once

#include "measure/Figures.h"
#include "output/Tags.h"

#include <juce_core/juce_core.h>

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
    TagsWritten tags;    // when ok
    bool floatOutput = false;  // the file keeps samples beyond full scale (float WAV, lossy)
    bool lossyOutput = false;  // figures of the file decoded again
    bool wavOutput = true;     // a WAV, which --float can make keep samples beyond full scale

    /** Samples the file clipped: those beyond full scale, unless a float file kept them. */
    juce::int64 clippedSamples() const noexcept { return floatOutput ? 0 : figures.samplesOverFullScale; }
    /** Samples beyond full scale the file holds: only a float file keeps them. */
    juce::int64 samplesKeptOverFullScale() const noexcept { return floatOutput ? figures.samplesOverFullScale : 0; }
};

} // namespace render
