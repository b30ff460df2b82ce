#pragma once

#include "measure/RenderPhases.h"

#include <juce_core/juce_core.h>

namespace render
{

struct FileFigures;
struct LoudnessOutcome;

/** Everything the closing summary reports about one render. */
struct SummaryInfo
{
    juce::String inputName, inputFormat, outputName, settings;
    double sampleRate = 0;        // the file's
    int numChannels = 0;
    juce::int64 frames = 0;       // the file's
    bool floatOutput = false;     // the file keeps samples beyond full scale
    bool lossyOutput = false;     // figures of the file decoded again
    bool wavOutput = true;        // a WAV, which --float can make keep samples beyond full scale
    juce::String outputFormat;    // "WAV 24-bit"
    int latency = 0;
    double wallSeconds = 0, processCpuSeconds = 0, ioWaitSeconds = 0;
    PhaseTimes phases;            // where wallSeconds went
    juce::String tags;            // the tags written: "title, artist; cover art"; empty for none
    juce::String plotPath, snapshotPath;
};

/** The summary printed on stdout after a render: what went in and out, the levels, the
    loudness, the gain reduction, the latency compensated and the speed. */
juce::String summaryText (const SummaryInfo& info, const FileFigures& figures);

/** Where a render's wall time went, in parts that add up to `wallSeconds` as shown:
    "2.79 s = opening 0.02 + rendering 1.10 + finish 1.20 (...) + ... + the rest 0.06". */
juce::String wallTimeText (double wallSeconds, const PhaseTimes& phases);

/** The loudness target, the gain applied and what the true-peak limiter took, on one line. */
juce::String finishText (const LoudnessOutcome& outcome);

} // namespace render
