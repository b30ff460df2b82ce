#pragma once

#include "loudness/TruePeakDetector.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace render
{

/** A thread of its own for a TruePeakDetector over some of a render's channels: given a
    stretch of frames, it detects their peaks (in blocks of at most TruePeakDetector::maxBlock,
    from the stretch's start, as a caller detecting them itself would) while the caller does
    other work; wait() hands them over. Nothing is allocated after construction. */
class DetectorHelper
{
public:
    /** For `numChannels` channels, stretches of up to `maxFrames`. */
    DetectorHelper (int numChannels, float passOverLevel, int maxFrames);
    ~DetectorHelper();

    /** Starts on `numFrames` (at most maxFrames) frames of the channels; they must stay
        readable until wait() returns. */
    void start (const float* const* channels, int numFrames);
    /** Waits for the stretch started last; its peaks, one per frame. */
    const float* wait();

private:
    void run();

    TruePeakDetector detector;
    std::vector<const float*> inputs, blockStarts;
    std::vector<float> peaks;
    int frames = 0;

    std::mutex mutex;
    std::condition_variable changed;
    bool working = false, stopping = false;
    std::thread thread;
};

} // namespace render
