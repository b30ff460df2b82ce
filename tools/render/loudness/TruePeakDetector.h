#pragma once

#include "loudness/MeterInterpolation.h"
#include "loudness/TruePeakDetectorKernels.h"

#include <cstddef>
#include <vector>

namespace render
{

/** The true-peak limiter's detector: the largest magnitude, over channels, of the signal
    as the true-peak meters in common use interpolate it (listenerInterpolation(): BS.1770-4
    Annex 2's filter, libebur128's and ffmpeg's), frame by frame. Reading what they read,
    not an ideal interpolation, is what holds a file under the ceiling on their meters: on
    full-band material held at the ceiling, each filter reads the others' points over it.

    peaks[i] is the largest of the sample `delay` frames before new frame i and of the
    interpolated points after it. Stretches too quiet to rise above the pass-over level
    through the filter are passed over as 0, so only silence-like passages are skipped when
    the level is low. Non-finite samples are silenced. */
class TruePeakDetector
{
public:
    static constexpr int taps = listenerWindow; // samples each point may depend on
    static constexpr int delay = listenerDelay;
    static constexpr int maxBlock = 256; // frames per process() call, at most

    /** The interpolation's code: the build's baseline, eight lanes wide where the CPU has
        AVX, or sixteen where it has AVX-512F. All give the same bits; prepare() picks the
        widest this CPU runs. */
    enum class Kernel { baseline, avx, avx512 };
    static bool isAvailable (Kernel) noexcept;
    void useKernel (Kernel k) noexcept { kernel = isAvailable (k) ? k : Kernel::baseline; }

    /** Allocates. Resets. */
    void prepare (int numChannels, float passOverLevel);
    void reset() noexcept;

    /** numFrames (at most maxBlock) frames of numChannels (as prepared) planar channels;
        writes numFrames peaks. */
    void process (const float* const* in, int numChannels, int numFrames, float* peaks) noexcept;

    /** The frames of channel `ch` given to the last process() call, non-finite samples silenced. */
    const float* lastBlock (int ch) const noexcept { return work[static_cast<std::size_t> (ch)].data() + (taps - 1); }

private:
    static constexpr int stretch = detail::detectorStretch; // frames tested together for passing over

    int channels = 0;
    int pending = 0; // frames of the last block still to be shifted into the history
    float passOver = 0.0f;
    float filterGainBound = 1.0f;
    const std::vector<InterpolationPhase>* phases = nullptr;
    Kernel kernel = Kernel::baseline;

    // Per channel: the last taps - 1 samples then the new block (and a stretch of spare frames).
    std::vector<std::vector<float>> work;
};

} // namespace render
