/*
 * Moves an observer's work onto a second thread by passing a fixed set of buffers round between
 * two queues. The caller copies frames into a free slot and queues it as full; the thread shows it
 * to the inner observer and frees it again. An error in the inner observer surfaces only in
 * finish(), which belongs after the last outputAudio().
 */
#include "engine/ObserverThread.h"

#include "measure/ThreadCpu.h"

#include <algorithm>

namespace render
{

ObserverThread::ObserverThread (RenderObserver& observer, int numChannels, int framesPerBuffer, size_t numBuffers)
    : inner (observer), slots (std::max<size_t> (2, numBuffers)), freeSlots (slots.size()), fullSlots (slots.size())
{
    for (auto& s : slots)
    {
        s.audio.setSize (numChannels, std::max (1, framesPerBuffer));
        freeSlots.push (&s);
    }
    // Started last, once every slot is queued as free; the queues hold pointers into `slots`, so
    // that vector must not be resized.
    thread = std::thread ([this] { run(); });
}

ObserverThread::~ObserverThread()
{
    if (! finished)
    {
        // Unwinding from a failure: the thread stops without waiting for what is queued.
        freeSlots.close();
        fullSlots.close();
        thread.join();
    }
}

void ObserverThread::run()
{
    Slot* slot = nullptr;
    while (fullSlots.pop (slot))
    {
        if (slot->last)
            break;
        // After a failure slots are still recycled, unseen by `inner`, so the caller does not
        // block for want of a free one.
        if (failure == nullptr)
        {
            try { inner.outputAudio (slot->position, slot->audio, 0, slot->numFrames); }
            catch (...) { failure = std::current_exception(); }
        }
        if (! freeSlots.push (slot))
            break;
    }
    cpuSeconds = threadCpuSeconds();
}

void ObserverThread::outputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    const int channels = std::min (audio.getNumChannels(), slots.front().audio.getNumChannels());
    // With 512-frame slots, 1200 frames go out as 512, 512 and 176, at position, +512 and +1024.
    for (int done = 0; done < numFrames;)
    {
        Slot* slot = nullptr;
        if (! freeSlots.pop (slot))
            return;
        const int n = std::min (numFrames - done, slot->audio.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            slot->audio.copyFrom (ch, 0, audio, ch, start + done, n);
        slot->position = position + done;
        slot->numFrames = n;
        slot->last = false;
        if (! fullSlots.push (slot))
            return;
        done += n;
    }
}

void ObserverThread::limiterGain (juce::int64 position, const float* gains, int numFrames)
{
    inner.limiterGain (position, gains, numFrames);
}

double ObserverThread::finish()
{
    if (! finished)
    {
        // The end marker travels in a slot of its own, behind the queued audio.
        Slot* slot = nullptr;
        if (freeSlots.pop (slot))
        {
            slot->last = true;
            fullSlots.push (slot);
        }
        thread.join();
        finished = true;
    }
    if (failure != nullptr)
        std::rethrow_exception (failure);
    return cpuSeconds;
}

} // namespace render
