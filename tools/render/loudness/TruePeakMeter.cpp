#include "loudness/TruePeakMeter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace render
{
namespace
{
    // Largest magnitude of x[0 .. n). Maxima are exact in any order, so four lanes at a time
    // give the same result as one sample at a time.
    float largestMagnitude (const float* x, int n)
    {
        int i = 0;
        float largest = 0.0f;
       #if defined(__SSE2__)
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 m = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4)
            m = _mm_max_ps (m, _mm_and_ps (_mm_loadu_ps (x + i), magnitude));
        m = _mm_max_ps (m, _mm_movehl_ps (m, m));
        m = _mm_max_ss (m, _mm_shuffle_ps (m, m, 1));
        largest = _mm_cvtss_f32 (m);
       #endif
        for (; i < n; ++i)
            largest = std::max (largest, std::abs (x[i]));
        return largest;
    }

    // Non-finite samples are silenced, as the processor does; finite ones are copied as they are.
    void copyFinite (const float* in, float* out, int n)
    {
        int i = 0;
       #if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_loadu_ps (in + i);
            // v - v is 0 only for finite v.
            _mm_storeu_ps (out + i, _mm_and_ps (v, _mm_cmpeq_ps (_mm_sub_ps (v, v), zero)));
        }
       #endif
        for (; i < n; ++i)
            out[i] = std::isfinite (in[i]) ? in[i] : 0.0f;
    }
}

TruePeakMeter::TruePeakMeter (int numChannels, bool passOverQuietStretches, const std::vector<InterpolationPhase>& filters)
    : interpolation (filters),
      past (interpolationSpan (filters) - 1),
      // A margin over the bound, so float rounding in the filter can never make a passed-over
      // stretch the one that would have set the peak.
      bound (largestInterpolationGain (filters) * 1.0001f),
      passOver (passOverQuietStretches),
      history ((size_t) numChannels, std::vector<float> ((size_t) past, 0.0f))
{
}

void TruePeakMeter::add (const float* const* channels, int numFrames)
{
    scratch.resize ((size_t) (past + numFrames));

    for (size_t ch = 0; ch < history.size(); ++ch)
    {
        auto& h = history[ch];
        const float* in = channels[ch];
        float* x = scratch.data();

        std::copy (h.begin(), h.end(), x);

        copyFinite (in, x + past, numFrames);

        for (int b = 0; b < numFrames; b += block)
        {
            const int n = std::min (block, numFrames - b);

            // Every sample any output of this stretch depends on: the new ones and the `past` before them.
            const float newest = largestMagnitude (x + past + b, n);
            const float largest = std::max (largestMagnitude (x + b, past), newest);

            // The samples themselves count too (the filter does not pass through them exactly).
            truePeak = std::max (truePeak, newest);

            if (passOver && largest * bound <= truePeak)
                continue;

            interpolate (x + b, n);
        }

        for (int i = 0; i < past; ++i)
            h[(size_t) i] = x[numFrames + i];
    }
}

// x[0 .. past - 1] are the samples before the n (at most `block`) new ones that follow.
// One phase at a time over the whole stretch, so the loops run along the samples and the
// compiler can vectorise them; each output sums its taps in the same order as a direct form.
void TruePeakMeter::interpolate (const float* x, int numFrames)
{
    float largest[block] {};

    for (const auto& phase : interpolation)
    {
        float y[block] {};

        for (int j = 0; j < phase.count; ++j)
        {
            const float c = phase.c[j];
            const float* s = x + (past - phase.first - j);

            for (int i = 0; i < numFrames; ++i)
                y[i] += c * s[i];
        }

        for (int i = 0; i < numFrames; ++i)
        {
            const float a = std::abs (y[i]);
            largest[i] = a > largest[i] ? a : largest[i];
        }
    }

    float peak = truePeak;
    for (int i = 0; i < numFrames; ++i)
        peak = std::max (peak, largest[i]);

    truePeak = peak;
}

} // namespace render
