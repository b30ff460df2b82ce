#pragma once

#include <cstddef>
#include <vector>

namespace render
{

/** The true-peak limiter's detector: the largest magnitude, over channels, of the signal
    interpolated eight times (a Kaiser-windowed sinc, finer than the 4x of BS.1770 meters),
    frame by frame.

    peaks[i] is the largest of the sample `delay` frames before new frame i and of the
    interpolated points after it. Stretches too quiet to rise above the pass-over level
    through the filter are passed over as 0, so only silence-like passages are skipped when
    the level is low. Non-finite samples are silenced. */
class TruePeakDetector
{
public:
    static constexpr int oversampling = 8;
    static constexpr int taps = 48; // per phase
    static constexpr int delay = taps / 2;
    static constexpr int maxBlock = 256; // frames per process() call, at most

    /** Allocates. Resets. */
    void prepare (int numChannels, float passOverLevel);
    void reset() noexcept;

    /** numFrames (at most maxBlock) frames of numChannels (as prepared) planar channels;
        writes numFrames peaks. */
    void process (const float* const* in, int numChannels, int numFrames, float* peaks) noexcept;

    /** The frames of channel `ch` given to the last process() call, non-finite samples silenced. */
    const float* lastBlock (int ch) const noexcept { return work[static_cast<std::size_t> (ch)].data() + (taps - 1); }

private:
    static constexpr int stretch = 32; // frames tested together for passing over

    int channels = 0;
    int pending = 0; // frames of the last block still to be shifted into the history
    float passOver = 0.0f;
    float filterGainBound = 1.0f;
    float phases[oversampling - 1][taps] {};

    // Per channel: the last taps - 1 samples then the new block (and a stretch of spare frames).
    std::vector<std::vector<float>> work;
};

} // namespace render
