#pragma once

#include "loudness/LimiterRecord.h"
#include "loudness/LoudnessTarget.h"
#include "measure/RenderObserver.h"
#include "output/StagedFile.h"

#include <atomic>
#include <memory>

namespace render
{

/** A LimiterRecorder watching the first pass of a loudness finish (on the writer's thread),
    its steps and peaks kept in temporary files beside the output (never committed, so
    removed when done): memory stays flat whatever the length. Afterwards it predicts, for
    any gain, the loudness the finished file would have, by replaying the steps with no
    audio read; and it gives the peaks back to the finish, which need not detect them again. */
class LimiterRecordFile : public RenderObserver
{
public:
    /** Creates the temporary; throws an output error if it cannot. `largestGainDb` bounds
        the gains that will be predicted; a prediction stops (an interrupted error) once
        `cancel` is set. */
    LimiterRecordFile (const juce::File& output, int numChannels, double sampleRate, double ceilingDbtp, double largestGainDb,
                       const std::atomic<bool>* cancel);

    void outputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;

    /** After the first pass: records the end and closes the record for writing. Throws an
        output error if the record could not be written in full. */
    void finish();

    /** The first pass's integrated loudness, LUFS. */
    double renderedLufs() const { return recorder.renderedLufs(); }

    /** The predicted integrated loudness of the finished file with `gainDb`, and its slope,
        under the ceiling the record was made for or, given, under `ceilingDbtp`. */
    LoudnessAtGain predictLufs (double gainDb);
    LoudnessAtGain predictLufs (double gainDb, double ceilingDbtp);

    /** The detector's peaks, from the first, one float per frame the limiter is fed. */
    std::unique_ptr<juce::InputStream> readPeaks() { return peaksFile.readBack(); }

private:
    StagedFile staged, peaksFile;
    std::unique_ptr<juce::OutputStream> stream, peaksStream;
    bool writeFailed = false;
    const std::atomic<bool>* cancel;
    double sampleRate, ceiling;
    LimiterRecorder recorder;
    std::vector<const float*> channelStarts;

    JUCE_DECLARE_NON_COPYABLE (LimiterRecordFile)
};

} // namespace render
