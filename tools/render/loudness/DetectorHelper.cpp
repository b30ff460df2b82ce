/*
 * Computes true peaks on a thread of its own: start() hands over a block, run() processes it and
 * wait() blocks until it is done. The thread works with the mutex released, so between start() and
 * wait() the inputs, the frame count and the peaks belong to it, and each start() needs its wait()
 * before the next.
 */
#include "loudness/DetectorHelper.h"

#include <algorithm>

namespace render
{

DetectorHelper::DetectorHelper (int numChannels, float passOverLevel, int maxFrames)
    : inputs ((size_t) numChannels), blockStarts ((size_t) numChannels), peaks ((size_t) std::max (1, maxFrames))
{
    detector.prepare (numChannels, passOverLevel);
    thread = std::thread ([this] { run(); });
}

DetectorHelper::~DetectorHelper()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void DetectorHelper::start (const float* const* channels, int numFrames)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Copies the pointers, not the samples, which must stay valid and unchanged until wait()
        // returns.
        std::copy (channels, channels + inputs.size(), inputs.begin());
        frames = std::min (numFrames, (int) peaks.size());
        working = true;
    }
    changed.notify_all();
}

const float* DetectorHelper::wait()
{
    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, [this] { return ! working; });
    return peaks.data();
}

void DetectorHelper::run()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        changed.wait (lock, [this] { return working || stopping; });
        // Tested before any work, so a block handed over but not yet begun is dropped.
        if (stopping)
            return;

        lock.unlock();
        const int channels = (int) inputs.size();
        for (int done = 0; done < frames;)
        {
            const int n = std::min (TruePeakDetector::maxBlock, frames - done);
            for (int ch = 0; ch < channels; ++ch)
                blockStarts[(size_t) ch] = inputs[(size_t) ch] + done;
            detector.process (blockStarts.data(), channels, n, peaks.data() + done);
            done += n;
        }
        lock.lock();
        working = false;
        changed.notify_all();
    }
}

} // namespace render
