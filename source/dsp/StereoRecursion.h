#pragma once

// The colour stage's two recursions after the down path, for two channels side by side in SSE2
// registers: JUCE's Thiran compensation (float) and then the 10 Hz DC filter (a transposed
// direct-form II biquad in double), each lane doing the scalar operations of
// Oversampler::Compensation::process and Biquad::process in their order. Written once here,
// so the plain loop (ColorStage.cpp) and the one interleaved with the last down-path
// convolution (HalfBandAvx512.cpp) run the same arithmetic. Like HalfBandKernels.h it has
// internal linkage only, since it is built for different CPUs in different units.

#include <emmintrin.h>

namespace dyn
{

// The states and settings, as stored between blocks.
struct StereoRecursionState
{
    float alpha = 0.0f;
    float thiranIn[2] = { 0.0f, 0.0f }, thiranOut[2] = { 0.0f, 0.0f };
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1[2] = { 0.0, 0.0 }, s2[2] = { 0.0, 0.0 };
};

namespace
{

// colour 1 writes the filtered signal, 2 the compensated one, 0 only runs the states.
template <bool compensate, int colour>
struct StereoRecursion
{
    explicit StereoRecursion (const StereoRecursionState& s) noexcept
        : alpha (_mm_set1_ps (s.alpha)),
          thiranIn (_mm_setr_ps (s.thiranIn[0], s.thiranIn[1], 0.0f, 0.0f)),
          thiranOut (_mm_setr_ps (s.thiranOut[0], s.thiranOut[1], 0.0f, 0.0f)),
          b0 (_mm_set1_pd (s.b0)), b1 (_mm_set1_pd (s.b1)), b2 (_mm_set1_pd (s.b2)),
          a1 (_mm_set1_pd (s.a1)), a2 (_mm_set1_pd (s.a2)),
          s1 (_mm_loadu_pd (s.s1)), s2 (_mm_loadu_pd (s.s2))
    {
    }

    // Sample i of left and right in, to outLeft[i] and outRight[i] (as the colour writes).
    inline void step (const float* left, const float* right, float* outLeft, float* outRight, int i) noexcept
    {
        __m128 w = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));

        if constexpr (compensate)
        {
            thiranOut = _mm_add_ps (thiranIn, _mm_mul_ps (alpha, _mm_sub_ps (w, thiranOut)));
            thiranIn = w;
            w = thiranOut;
        }

        const __m128d x = _mm_cvtps_pd (w);
        const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), s1);
        s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), s2);
        s2 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));

        if constexpr (colour == 1)
        {
            const __m128 h = _mm_cvtpd_ps (y);
            _mm_store_ss (outLeft + i, h);
            _mm_store_ss (outRight + i, _mm_shuffle_ps (h, h, 1));
        }
        else if constexpr (colour == 2)
        {
            _mm_store_ss (outLeft + i, w);
            _mm_store_ss (outRight + i, _mm_shuffle_ps (w, w, 1));
        }
    }

    inline void save (StereoRecursionState& s) const noexcept
    {
        if constexpr (compensate)
        {
            float lanes[4];
            _mm_storeu_ps (lanes, thiranIn);
            s.thiranIn[0] = lanes[0];
            s.thiranIn[1] = lanes[1];
            _mm_storeu_ps (lanes, thiranOut);
            s.thiranOut[0] = lanes[0];
            s.thiranOut[1] = lanes[1];
        }

        _mm_storeu_pd (s.s1, s1);
        _mm_storeu_pd (s.s2, s2);
    }

    __m128 alpha, thiranIn, thiranOut;
    __m128d b0, b1, b2, a1, a2, s1, s2;
};

} // namespace
} // namespace dyn
