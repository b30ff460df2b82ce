/*
 * Hands a stereo input from the reader's thread to the writer's through a ring without locks, so
 * that output frames and the input frames beside them go through their filters together. One side
 * appends samples and call lengths, the other consumes them; each advances its own counters, which
 * only grow, and a slot is the count modulo the size. Input is consumed in stretches that respect
 * the reader's call boundaries, so its level sums group as those calls did. finish() has to come
 * after the last call on either side.
 */
#include "measure/MeterPair.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace render
{

// Both sizes are at least 1 because ring positions are taken modulo them. Rates round to whole
// hertz: 44099.6 counts as 44100, and 0.4 becomes 0, which is refused below.
MeterPair::MeterPair (LoudnessMeter& in, LoudnessMeter& out, int framesInFlight, int callsInFlight, double inRate, double outRate)
    : input (in), output (out), capacity (std::max (1, framesInFlight)),
      ring { std::vector<float> ((size_t) capacity), std::vector<float> ((size_t) capacity) },
      callLengths ((size_t) std::max (1, callsInFlight)), inputRate (std::llround (inRate)), outputRate (std::llround (outRate))
{
    if (inputRate <= 0 || outputRate <= 0)
        throw std::invalid_argument ("meters measure at a positive rate");
}

// On the reader's thread the input meter's true peak alone is updated; its loudness and sample
// levels are updated from the writer's side, so the two threads write different members of one
// meter.
void MeterPair::ReaderSide::inputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    pair.input.addTruePeak (audio, start, numFrames);
    pair.keepInput (audio, start, numFrames);
}

void MeterPair::WriterSide::outputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    pair.output.addTruePeak (audio, start, numFrames);
    pair.measureOutput (audio, start, numFrames);
}

void MeterPair::keepInput (const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    // Relaxed loads are enough here, as this side alone writes these two counters. With a capacity
    // of 1000, 900 frames kept and 300 measured, 500 more would leave 900 + 500 - 300 = 1100
    // outstanding, and the check throws.
    const auto kept = framesKept.load (std::memory_order_relaxed);
    const auto calls = callsKept.load (std::memory_order_relaxed);

    // The bounds hold by construction; should they not, the figures would be wrong, so stop.
    if (kept + numFrames - framesMeasured.load (std::memory_order_acquire) > capacity
        || calls - callsTaken.load (std::memory_order_acquire) >= (juce::int64) callLengths.size())
        throw std::logic_error ("the input ran further ahead of the output than the meters keep");

    for (int c = 0; c < 2; ++c)
    {
        const float* from = audio.getReadPointer (c, start);
        auto at = (int) (kept % capacity);
        // With a capacity of 10 and 28 frames kept, five new frames start at slot 8: two fill
        // slots 8 and 9, the other three go to slots 0 to 2.
        const int first = std::min (numFrames, capacity - at);
        std::copy (from, from + first, ring[c].data() + at);
        std::copy (from + first, from + numFrames, ring[c].data());
    }
    callLengths[(size_t) (calls % (juce::int64) callLengths.size())] = numFrames;
    callsKept.store (calls + 1, std::memory_order_release);
    // This store comes last because the writer's side checks this count alone before it reads both
    // the samples and the call's length; the release has to cover both.
    framesKept.store (kept + numFrames, std::memory_order_release);
}

KWeightedLoudness::Stretch MeterPair::nextInputStretch (int wanted, int& n)
{
    // Callers make sure a kept frame is still unmeasured, so the next call's length has been
    // written by now.
    if (callDone == callFrames)
    {
        const auto taken = callsTaken.load (std::memory_order_relaxed);
        callFrames = callLengths[(size_t) (taken % (juce::int64) callLengths.size())];
        callsTaken.store (taken + 1, std::memory_order_release);
        callDone = 0;
        inputLevels = {};
    }

    const auto at = (int) (framesMeasured.load (std::memory_order_relaxed) % capacity);
    // With 6 wanted, 5 left in the call and slot 8 of 10, n is 2: the stretch stops at the ring's
    // end and the next one starts at slot 0.
    n = std::min ({ wanted, callFrames - callDone, capacity - at });

    KWeightedLoudness::Stretch s;
    s.left = ring[0].data() + at;
    s.right = ring[1].data() + at;
    s.levels = &inputLevels;
    s.firstLane = callDone & 3;
    // In a call of 10 frames the whole fours end at 8. A stretch of 4 starting at frame 6 begins
    // in lane 2 and counts 8 - 6 = 2 frames; the last two are left to closeSampleLevels().
    s.countedFrames = std::clamp ((callFrames & ~3) - callDone, 0, n);
    s.endsCall = callDone + n == callFrames;
    return s;
}

void MeterPair::inputStretchDone (const KWeightedLoudness::Stretch& s, int n)
{
    const auto measured = framesMeasured.load (std::memory_order_relaxed);

    if (s.endsCall)
    {
        // The call's last frames (fewer than four), which may lie across the ring's end.
        float tail[2][4] {};
        const int count = callFrames & 3;
        for (int i = 0; i < count; ++i)
        {
            const auto at = (size_t) ((measured + n - count + i) % capacity);
            tail[0][i] = ring[0][at];
            tail[1][i] = ring[1][at];
        }
        const float* const tails[2] { tail[0], tail[1] };
        // Takes the whole call's length, not n: the meter adds it to its sample count once per
        // call and derives the tail's size from it.
        input.closeSampleLevels (inputLevels, tails, callFrames);
    }

    callDone += n;
    framesMeasured.store (measured + n, std::memory_order_release);
}

void MeterPair::measureOutput (const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    // At one rate the input frames beside these were kept before the chunk that held them
    // went on to be processed, so they are here (the queues between the threads order
    // them). At two, these go beside as many as there are, and the rest alone.
    const auto kept = framesKept.load (std::memory_order_acquire) - framesMeasured.load (std::memory_order_relaxed);
    // With 470 input frames kept beside 512 of output, 470 are paired and the last 42 are filtered
    // alone after the loop.
    int paired = numFrames;
    if (kept < numFrames)
    {
        if (inputRate == outputRate)
            throw std::logic_error ("output frames came before the input frames beside them");
        paired = (int) kept;
    }

    KWeightedLoudness::SampleLevels outputLevels;
    const auto outputStretch = [&] (int done, int n)
    {
        KWeightedLoudness::Stretch out;
        out.left = audio.getReadPointer (0, start + done);
        out.right = audio.getReadPointer (1, start + done);
        out.levels = &outputLevels;
        out.firstLane = done & 3;
        out.countedFrames = std::clamp ((numFrames & ~3) - done, 0, n);
        out.endsCall = done + n == numFrames;
        return out;
    };

    int done = 0;
    while (done < paired)
    {
        int n = 0;
        // The input side chooses n and the output is cut at the same place, so both filters
        // advance by equal counts.
        const auto in = nextInputStretch (paired - done, n);
        KWeightedLoudness::addTogether (input.kWeighted(), in, output.kWeighted(), outputStretch (done, n), n);
        inputStretchDone (in, n);
        done += n;
    }
    if (done < numFrames)
        output.kWeighted().addStretch (outputStretch (done, numFrames - done), numFrames - done);

    const float* const tail[2] { audio.getReadPointer (0, start + (numFrames & ~3)), audio.getReadPointer (1, start + (numFrames & ~3)) };
    output.closeSampleLevels (outputLevels, tail, numFrames);

    // The input as far as the output has reached, at the input's rate: what the pairing
    // left of it (downsampled, the input has more frames) alone, so the ring stays bounded.
    outputMeasured += numFrames;
    // Computed from the running total, so rounding down does not build up from chunk to chunk: 100
    // output frames at 44100 Hz reach input frame 108 at 48000 Hz. At equal rates the pairing has
    // already brought the input level.
    if (inputRate != outputRate)
        measureInputAlone (outputMeasured * inputRate / outputRate);
}

void MeterPair::measureInputAlone (juce::int64 end)
{
    for (;;)
    {
        const auto measured = framesMeasured.load (std::memory_order_relaxed);
        // This can be negative when the output has the higher rate: 480 frames at 48000 Hz reach
        // input frame 441 at 44100 Hz, while the pairing may already have taken 480.
        const auto left = std::min (end, framesKept.load (std::memory_order_acquire)) - measured;
        if (left <= 0)
            return;

        int n = 0;
        const auto in = nextInputStretch ((int) std::min<juce::int64> (left, capacity), n);
        input.kWeighted().addStretch (in, n);
        inputStretchDone (in, n);
    }
}

void MeterPair::finish()
{
    // An end beyond any count leaves framesKept as the limit. A reader call measured only in part
    // is completed here, which is when its sample levels reach the input meter.
    measureInputAlone (std::numeric_limits<juce::int64>::max());
}

} // namespace render
