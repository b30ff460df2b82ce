/*
 * Turns planar audio blocks into one peak per frame, the largest over the channels. prepare() must
 * come before process(), because it sizes the buffers and sets the filters, gain bound and kernel.
 * Each process() call slides the channel's history, appends the new samples, then walks the block
 * in stretches, interpolating only those loud enough to pass the level.
 */
#include "loudness/TruePeakDetector.h"

#include "loudness/CpuKernels.h"
#include "loudness/MeterInterpolation.h"
#include "loudness/StretchPeaksKernel.h"

#include <algorithm>
#include <cmath>

namespace render
{
namespace
{
    float largestMagnitude (const float* x, int n) noexcept
    {
        float largest = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float a = std::abs (x[i]);
            largest = a > largest ? a : largest;
        }
        return largest;
    }
}


bool TruePeakDetector::isAvailable (Kernel k) noexcept
{
    switch (k)
    {
        case Kernel::avx:    return avxKernelsAvailable();
        case Kernel::avx512: return avx512KernelsAvailable();
        case Kernel::baseline: break;
    }
    return true;
}

void TruePeakDetector::prepare (int numChannels, float passOverLevel)
{
    channels = std::max (1, numChannels);
    passOver = passOverLevel;

    phases = &listenerInterpolation();
    // So float rounding can never make a passed-over stretch matter.
    filterGainBound = largestInterpolationGain (*phases) * 1.0001f;

    // Replaces any earlier useKernel() choice, so a particular kernel has to be selected after
    // this call.
    kernel = isAvailable (Kernel::avx512) ? Kernel::avx512 : isAvailable (Kernel::avx) ? Kernel::avx : Kernel::baseline;
    work.assign ((size_t) channels, std::vector<float> ((size_t) (taps - 1 + maxBlock + stretch)));
    reset();
}

void TruePeakDetector::reset() noexcept
{
    for (auto& w : work)
        std::fill (w.begin(), w.end(), 0.0f);
    pending = 0;
}

void TruePeakDetector::process (const float* const* in, int numChannels, int numFrames, float* peaks) noexcept
{
    const int chans = std::min (numChannels, channels);
    const int n = std::min (numFrames, maxBlock);

    for (int ch = 0; ch < chans; ++ch)
    {
        float* w = work[(size_t) ch].data();
        // Moves the newest taps - 1 samples to the front as history: after a block of 256,
        // elements 256 to 302 go to 0 to 46.
        std::copy (w + pending, w + pending + taps - 1, w);
        const float* src = in[ch];
        float* x = w + (taps - 1);
        for (int i = 0; i < n; ++i)
            x[i] = std::isfinite (src[i]) ? src[i] : 0.0f;
    }
    // Set only after the loop, since every channel has to shift by the previous block's length.
    pending = n;

    std::fill (peaks, peaks + n, 0.0f);

    for (int ch = 0; ch < chans; ++ch)
    {
        const float* x = work[(size_t) ch].data();

        for (int b = 0; b < n; b += stretch)
        {
            const int count = std::min (stretch, n - b);
            // Tests every sample that the stretch's points can depend on, history included.
            // Equality also skips: with a bound of 2 and a level of 0.5, a largest sample of 0.25
            // leaves these peaks as they are.
            if (largestMagnitude (x + b, count + taps - 1) * filterGainBound <= passOver)
                continue;

            float largest[stretch];
            // Starts from the delayed sample itself, because the interpolated points lie between
            // samples: for frame 0 that is x[23], 24 before the new x[47].
            for (int i = 0; i < count; ++i)
                largest[i] = std::abs (x[b + i + taps - 1 - delay]);

            // Past the block's end the work buffer holds spare frames whose results go unused.
           #if KDV_RENDER_AVX_KERNELS
            if (kernel == Kernel::avx512)
                detail::raiseByInterpolatedPointsAvx512 (*phases, x + b, taps, count, largest);
            else if (kernel == Kernel::avx)
                detail::raiseByInterpolatedPointsAvx (*phases, x + b, taps, count, largest);
            else
           #endif
                detail::raiseByInterpolatedPoints<stretch> (*phases, x + b, taps, count, largest);

            for (int i = 0; i < count; ++i)
                peaks[b + i] = std::max (peaks[b + i], largest[i]);
        }
    }
}

} // namespace render
