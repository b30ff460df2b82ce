#pragma once

#include "loudness/LimiterGain.h"
#include "loudness/TruePeakDetector.h"

#include <cstdint>
#include <vector>

namespace render
{

/** Holds the true peak of one or two (or more) linked channels at or under a ceiling: a
    TruePeakDetector finds the peaks as the true-peak meters in common use read them, a LimiterGain
    turns them into a smooth gain that has fallen before each peak arrives, and a delay line
    lines the audio up with that gain. Non-finite samples are silenced.

    The output runs latency() frames behind the input: a caller that wants it aligned drops
    the first latency() output frames and feeds latency() frames of silence at the end.
    Where no peak needs holding the gain is exactly 1, so a signal under the ceiling comes
    out bit for bit (delayed). */
class TruePeakLimiter
{
public:
    /** Allocates. The ceiling is in dB true peak. Resets. */
    void prepare (double sampleRate, int numChannels, double ceilingDb);

    /** in and out hold numChannels (as prepared) planar channels of numFrames; out may be in.
        With `gainsOut`, numFrames gains go there: the one each output frame was multiplied by. */
    void process (const float* const* in, float* const* out, int numChannels, int numFrames,
                  float* gainsOut = nullptr) noexcept;

    /** As process(), with the detector's work already done: peaks[i] is what the detector
        found for frame i of this same input at unit gain (as a LimiterRecorder keeps them,
        one per frame fed, the latency's silence at the end included), and the input is
        that audio times `peakScale`. The gain, and so the output, is what process() gives
        but for the rounding of the scaled peaks: far inside the margin under the ceiling. */
    void processWithPeaks (const float* const* in, float* const* out, int numChannels, int numFrames,
                           const float* peaks, float peakScale, float* gainsOut = nullptr) noexcept;

    /** Back to silence and unity gain; the statistics restart. Allocates nothing. */
    void reset() noexcept;

    int latency() const noexcept { return gain.latency(); }

    /** The deepest gain reduction so far in dB (0 or negative). */
    double largestReductionDb() const noexcept { return gain.largestReductionDb(); }
    /** Output frames so far whose gain was under 1. */
    std::int64_t framesReduced() const noexcept { return gain.stepsReduced(); }

private:
    // Delays each channel of `in` (non-finite samples already silenced) and applies gains.
    void delayAndApply (const float* const* in, float* const* out, int numChannels, int numFrames, const float* gains) noexcept;

    static constexpr int block = TruePeakDetector::maxBlock; // frames handled together

    int channels = 0;
    TruePeakDetector detector;
    LimiterGain gain;

    std::vector<std::vector<float>> delay; // per channel, the output delay line
    int delayPos = 0;
    std::vector<float> peaks;              // per frame of the block, over channels
    std::vector<const float*> blockStarts; // per channel, the block being handled
    std::vector<float*> outStarts;
    std::vector<std::vector<float>> finite; // per channel, a block with non-finite samples silenced
};

} // namespace render
