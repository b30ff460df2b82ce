#pragma once

#include "engine/ChunkQueue.h"
#include "measure/RenderObserver.h"

#include <exception>
#include <thread>
#include <vector>

namespace render
{

/** Hands the output frames an observer is given to `inner` on a thread of its own, so that
    measuring what was written (the finish's meters, the plot) runs beside the writing, not
    after it on the writer's thread. The frames are copied into a few buffers made up front:
    nothing is allocated per call, and a caller that gets ahead waits for a free buffer.
    The inner observer sees the same frames at the same positions, in the same order.
    limiterGain() is handed on at once, on the caller's thread, as before. */
class ObserverThread : public RenderObserver
{
public:
    ObserverThread (RenderObserver& inner, int numChannels, int framesPerBuffer, size_t numBuffers = 4);
    ~ObserverThread() override;

    void outputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;
    void limiterGain (juce::int64 position, const float* gains, int numFrames) override;

    /** Waits until `inner` has seen every frame handed over, and stops the thread; rethrows
        what `inner` threw. Returns the thread's CPU time, seconds. */
    double finish();

private:
    struct Slot
    {
        juce::AudioBuffer<float> audio;
        juce::int64 position = 0;
        int numFrames = 0;
        bool last = false;
    };

    void run();

    RenderObserver& inner;
    std::vector<Slot> slots;
    ChunkQueue<Slot> freeSlots, fullSlots;
    std::exception_ptr failure;
    double cpuSeconds = 0.0;
    bool finished = false;
    std::thread thread;
};

} // namespace render
