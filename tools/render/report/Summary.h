#pragma once

#include <juce_core/juce_core.h>

namespace render
{

struct FileFigures;
struct LoudnessOutcome;

/** Everything the closing summary reports about one render. */
struct SummaryInfo
{
    juce::String inputName, inputFormat, outputName, settings;
    double sampleRate = 0;
    int numChannels = 0;
    juce::int64 frames = 0;
    bool floatOutput = false;     // the file keeps samples beyond full scale
    bool lossyOutput = false;     // figures of the file decoded again
    bool wavOutput = true;        // a WAV, which --float can make keep samples beyond full scale
    juce::String outputFormat;    // "WAV 24-bit"
    int latency = 0;
    double wallSeconds = 0, processCpuSeconds = 0, ioWaitSeconds = 0;
    juce::String tags;            // the tags written: "title, artist; cover art"; empty for none
    juce::String plotPath, snapshotPath;
};

/** The summary printed on stdout after a render: what went in and out, the levels, the
    loudness, the gain reduction, the latency compensated and the speed. */
juce::String summaryText (const SummaryInfo& info, const FileFigures& figures);

/** The loudness target, the gain applied and what the true-peak limiter took, on one line. */
juce::String finishText (const LoudnessOutcome& outcome);

} // namespace render
