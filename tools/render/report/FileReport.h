#pragma once

#include "measure/Figures.h"
#include "output/WrittenFile.h"
#include "report/UsedSettings.h"
#include "output/Tags.h"

#include <juce_core/juce_core.h>

namespace render
{

/** What a render read: the input's rate, the channels it rendered (those --channels picked)
    and its decoded length. */
struct ReadAudio
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 frames = 0;

    double seconds() const noexcept { return sampleRate > 0.0 ? (double) frames / sampleRate : 0.0; }
};

/** The outcome of one file's render, as the batch table and the JSON output report it. */
struct FileReport
{
    /** What became of the file; `ok` is true exactly when it was rendered. */
    enum class Status { rendered, failed, skipped, interrupted, notStarted };

    juce::String file;   // the input as given
    juce::String out;    // the output as written (or as it would have been)
    juce::String format; // the output's format by its --format name: "wav", "mp3", ...
    bool ok = false;
    Status status = Status::failed;
    juce::String error;  // why it failed, or was interrupted; empty when ok or skipped
    FileFigures figures; // when ok
    ReadAudio read;       // when ok
    WrittenFile written;  // when ok
    UsedSettings settings;
    TagsWritten tags;     // when ok
    bool channelsLeftOut = false; // a batch's --channels this mono or stereo file does not hold: rendered whole
    bool floatOutput = false;  // the file keeps samples beyond full scale (float WAV, lossy)
    bool lossyOutput = false;  // figures of the file decoded again
    bool wavOutput = true;     // a WAV, which --float can make keep samples beyond full scale

    /** Samples the file clipped: those beyond full scale, unless a float file kept them. */
    juce::int64 clippedSamples() const noexcept { return floatOutput ? 0 : figures.samplesOverFullScale; }
    /** Samples beyond full scale the file holds: only a float file keeps them. */
    juce::int64 samplesKeptOverFullScale() const noexcept { return floatOutput ? figures.samplesOverFullScale : 0; }

    void markRendered (const FileFigures& f)
    {
        ok = true;
        status = Status::rendered;
        figures = f;
    }
};

/** "rendered", "failed", "skipped", "interrupted", "not started": as the table and the JSON say it. */
inline juce::String statusText (FileReport::Status status)
{
    switch (status)
    {
        case FileReport::Status::rendered:    return "rendered";
        case FileReport::Status::failed:      return "failed";
        case FileReport::Status::skipped:     return "skipped";
        case FileReport::Status::interrupted: return "interrupted";
        case FileReport::Status::notStarted:  return "not started";
    }
    return {};
}

} // namespace render
