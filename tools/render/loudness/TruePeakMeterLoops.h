#pragma once

// TruePeakMeter's loops, compiled twice: in TruePeakMeter.cpp for the baseline (four lanes)
// and in TruePeakMeterAvx2.cpp with -mavx2 and no FMA (eight), chosen at run time. Each lane
// gets the same products and sums in the same order, and maxima are exact in any order, so
// both give the same peak. Internal linkage: each file keeps its own copy.

#include "loudness/MeterInterpolation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace render
{
namespace
{
namespace truepeak
{
    constexpr int block = 32; // frames tested together for passing over

    // Largest magnitude of x[0 .. n).
    inline float largestMagnitude (const float* x, int n)
    {
        int i = 0;
        float largest = 0.0f;
       #if defined(__SSE2__)
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 m = _mm_setzero_ps();
       #if defined(__AVX2__)
        const __m256 magnitude8 = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        __m256 m8 = _mm256_setzero_ps();
        for (; i + 8 <= n; i += 8)
            m8 = _mm256_max_ps (m8, _mm256_and_ps (_mm256_loadu_ps (x + i), magnitude8));
        m = _mm_max_ps (_mm256_castps256_ps128 (m8), _mm256_extractf128_ps (m8, 1));
       #endif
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
    inline void copyFinite (const float* in, float* out, int n)
    {
        int i = 0;
       #if defined(__AVX2__)
        for (; i + 8 <= n; i += 8)
        {
            const __m256 v = _mm256_loadu_ps (in + i);
            _mm256_storeu_ps (out + i, _mm256_and_ps (v, _mm256_cmp_ps (_mm256_sub_ps (v, v), _mm256_setzero_ps(), _CMP_EQ_OQ)));
        }
       #endif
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

    // x[0 .. past - 1] are the samples before the n (at most `block`) new ones that follow.
    // One phase at a time over the whole stretch, so the loops run along the samples and the
    // compiler can vectorise them; each output sums its taps in the same order as a direct form.
    inline float interpolate (const std::vector<InterpolationPhase>& interpolation, int past, const float* x, int numFrames,
                              float truePeak)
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
        return peak;
    }

    /** One channel's new frames, after its history (`past` samples, oldest first, updated
        here), in `scratch` (room for past + numFrames). Returns the peak so far. */
    inline float addChannel (const std::vector<InterpolationPhase>& interpolation, int past, float bound, bool passOver,
                             float truePeak, float* history, float* scratch, const float* in, int numFrames)
    {
        float* x = scratch;
        std::copy (history, history + past, x);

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

            truePeak = interpolate (interpolation, past, x + b, n, truePeak);
        }

        std::copy (x + numFrames, x + numFrames + past, history);
        return truePeak;
    }
} // namespace truepeak
} // namespace
} // namespace render
