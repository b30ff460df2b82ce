#include "dsp/Shaping.h"

#include <algorithm>
#include <cstddef>

// glibc's vector maths library (libmvec, glibc 2.35 and later on x86-64) has four-lane tanhf
// and atanf, and with AVX2 eight-lane ones. They are not bit-identical to the scalar functions
// (a few units in the last place), nor always to each other, but they cost a fraction of the
// scalar calls; everything around them is computed with the same operations in the same order
// as the scalar formulas. One kernel shapes every sample of a stream, the block's tail
// included, so the output is the same whatever the block sizes. What a CPU without AVX2
// computes (four lanes throughout) may differ from an AVX2 CPU's result by the two vector
// functions' difference, a few ulp per oversampled sample (the bound tests/dsp/ShapingTest.cpp
// states and checks). Elsewhere the scalar formulas are used as they stand.
#if defined(__x86_64__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
 #define KDV_VECTOR_SHAPING 1
 #include <immintrin.h>

extern "C" __m128 _ZGVbN4v_tanhf (__m128) noexcept;
extern "C" __m128 _ZGVbN4v_atanf (__m128) noexcept;
#else
 #define KDV_VECTOR_SHAPING 0
#endif

#ifndef KDV_AVX2_SHAPING
 #define KDV_AVX2_SHAPING 0
#endif

#ifndef KDV_AVX512_SHAPING
 #define KDV_AVX512_SHAPING 0
#endif

namespace dyn::shaping
{

#if KDV_AVX2_SHAPING
// Eight lanes at a time (ShapingAvx2.cpp); each returns how many samples it shaped.
int shapeTapeAvx2 (float* samples, int numSamples, float k, float c, float g) noexcept;
int shapeWarmAvx2 (float* samples, int numSamples, float g, float t0, float denom) noexcept;
#endif

#if KDV_AVX512_SHAPING
// Sixteen lanes at a time (ShapingAvx512.cpp).
int shapeTapeAvx512 (float* samples, int numSamples, float k, float c, float g) noexcept;
int shapeWarmAvx512 (float* samples, int numSamples, float g, float t0, float denom) noexcept;
#endif

namespace
{
    constexpr float halfPi = 1.57079632679489661923f;
    constexpr float twoOverPi = 0.636619772367581343076f;

#if KDV_AVX2_SHAPING
    // Read once while the library loads, never on the audio thread. (The CPU model must be
    // initialised explicitly in code that may run before other static constructors.)
    bool detectAvx2() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }

    const bool cpuHasAvx2 = detectAvx2();
#endif

#if KDV_AVX512_SHAPING
    bool detectAvx512() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx512f") != 0;
    }

    const bool cpuHasAvx512 = detectAvx512();
#endif

    // Runs `kernel` over the whole vectors of the block, then over the rest in a zero-padded
    // copy of one vector's width: the tail's samples take the same arithmetic as all others.
    template <int lanes, typename Kernel>
    void inLanes (float* samples, int numSamples, Kernel&& kernel) noexcept
    {
        const int whole = numSamples - numSamples % lanes;
        kernel (samples, whole);

        if (whole < numSamples)
        {
            float padded[static_cast<std::size_t> (lanes)] = {};
            std::copy (samples + whole, samples + numSamples, padded);
            kernel (padded, lanes);
            std::copy (padded, padded + (numSamples - whole), samples + whole);
        }
    }

#if KDV_VECTOR_SHAPING
    // Four lanes over a multiple of four samples. Two passes: the calls first, then the
    // divisions, which then overlap each other instead of each waiting behind a call. The
    // operations per sample are the same.
    void tapeFourLanes (float* samples, int numSamples, float g) noexcept
    {
        const __m128 k = _mm_set1_ps (halfPi * g);
        const __m128 c = _mm_set1_ps (twoOverPi);
        const __m128 gv = _mm_set1_ps (g);

        for (int i = 0; i < numSamples; i += 4)
            _mm_storeu_ps (samples + i, _ZGVbN4v_atanf (_mm_mul_ps (k, _mm_loadu_ps (samples + i))));

        for (int i = 0; i < numSamples; i += 4)
            _mm_storeu_ps (samples + i, _mm_div_ps (_mm_mul_ps (c, _mm_loadu_ps (samples + i)), gv));
    }

    void warmFourLanes (float* samples, int numSamples, float g) noexcept
    {
        const float t0 = std::tanh (0.25f);
        const __m128 gv = _mm_set1_ps (g);
        const __m128 bias = _mm_set1_ps (0.25f);
        const __m128 t0v = _mm_set1_ps (t0);
        const __m128 denom = _mm_set1_ps (g * (1.0f - t0 * t0));

        for (int i = 0; i < numSamples; i += 4)
            _mm_storeu_ps (samples + i, _ZGVbN4v_tanhf (_mm_add_ps (_mm_mul_ps (gv, _mm_loadu_ps (samples + i)), bias)));

        for (int i = 0; i < numSamples; i += 4)
            _mm_storeu_ps (samples + i, _mm_div_ps (_mm_sub_ps (_mm_loadu_ps (samples + i), t0v), denom));
    }
#endif

    // The kernel that runs: the one asked for, or the next narrower one this CPU has.
    Kernel runnable (Kernel asked) noexcept
    {
        if (asked == Kernel::sixteenLanes && cpuKernel() != Kernel::sixteenLanes)
            asked = Kernel::eightLanes;

        if (asked == Kernel::eightLanes && cpuKernel() != Kernel::eightLanes && cpuKernel() != Kernel::sixteenLanes)
            asked = Kernel::fourLanes;

        if (asked == Kernel::fourLanes && ! KDV_VECTOR_SHAPING)
            asked = Kernel::scalar;

        return asked;
    }
} // namespace

Kernel cpuKernel() noexcept
{
#if KDV_AVX512_SHAPING
    if (cpuHasAvx512 && cpuHasAvx2)
        return Kernel::sixteenLanes;
#endif
#if KDV_AVX2_SHAPING
    if (cpuHasAvx2)
        return Kernel::eightLanes;
#endif
    return KDV_VECTOR_SHAPING ? Kernel::fourLanes : Kernel::scalar;
}

void shapeTape (float* samples, int numSamples, float g, Kernel kernel) noexcept
{
    switch (runnable (kernel))
    {
        case Kernel::sixteenLanes:
           #if KDV_AVX512_SHAPING
            inLanes<16> (samples, numSamples, [g] (float* s, int n) { shapeTapeAvx512 (s, n, halfPi * g, twoOverPi, g); });
            return;
           #endif
        case Kernel::eightLanes:
           #if KDV_AVX2_SHAPING
            inLanes<8> (samples, numSamples, [g] (float* s, int n) { shapeTapeAvx2 (s, n, halfPi * g, twoOverPi, g); });
            return;
           #endif
        case Kernel::fourLanes:
           #if KDV_VECTOR_SHAPING
            inLanes<4> (samples, numSamples, [g] (float* s, int n) { tapeFourLanes (s, n, g); });
            return;
           #endif
        case Kernel::scalar:
            break;
    }

    for (int i = 0; i < numSamples; ++i)
        samples[i] = tape (samples[i], g);
}

void shapeWarm (float* samples, int numSamples, float g, Kernel kernel) noexcept
{
    switch (runnable (kernel))
    {
        case Kernel::sixteenLanes:
           #if KDV_AVX512_SHAPING
        {
            const float t0 = std::tanh (0.25f);
            const float denom = g * (1.0f - t0 * t0);
            inLanes<16> (samples, numSamples, [=] (float* s, int n) { shapeWarmAvx512 (s, n, g, t0, denom); });
            return;
        }
           #endif
        case Kernel::eightLanes:
           #if KDV_AVX2_SHAPING
        {
            const float t0 = std::tanh (0.25f);
            const float denom = g * (1.0f - t0 * t0);
            inLanes<8> (samples, numSamples, [=] (float* s, int n) { shapeWarmAvx2 (s, n, g, t0, denom); });
            return;
        }
           #endif
        case Kernel::fourLanes:
           #if KDV_VECTOR_SHAPING
            inLanes<4> (samples, numSamples, [g] (float* s, int n) { warmFourLanes (s, n, g); });
            return;
           #endif
        case Kernel::scalar:
            break;
    }

    for (int i = 0; i < numSamples; ++i)
        samples[i] = warm (samples[i], g);
}

} // namespace dyn::shaping
