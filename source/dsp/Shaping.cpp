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
// states and checks). On CPUs with AVX-512F, AVX2 and FMA the eight-lane functions' arithmetic
// runs sixteen lanes wide in our transcription (ShapingExactAvx512.cpp), with their bits.
// Elsewhere the scalar formulas are used as they stand.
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
void tanhAvx2 (const float* in, float* out, int numSamples) noexcept;
void atanAvx2 (const float* in, float* out, int numSamples) noexcept;

// glibc's eight-lane arithmetic sixteen lanes wide (ShapingExactAvx512.cpp).
int shapeTapeExactAvx512 (float* samples, int numSamples, float k, float c, float g) noexcept;
int shapeWarmExactAvx512 (float* samples, int numSamples, float g, float t0, float denom) noexcept;
void tanhExactAvx512 (const float* in, float* out, int numSamples) noexcept;
void atanExactAvx512 (const float* in, float* out, int numSamples) noexcept;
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

    // The exact sixteen lanes need AVX-512F and FMA, and the eight-lane functions they copy
    // must be the ones glibc runs here, which it picks with AVX2 and FMA.
    bool detectExactSixteenLanes() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx2") != 0
            && __builtin_cpu_supports ("fma") != 0;
    }

    const bool cpuHasExactSixteenLanes = detectExactSixteenLanes();
#else
    constexpr bool cpuHasAvx2 = false, cpuHasExactSixteenLanes = false;
#endif

#if KDV_AVX512_SHAPING
    bool detectAvx512() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx512f") != 0;
    }

    const bool cpuHasAvx512 = detectAvx512();
#else
    constexpr bool cpuHasAvx512 = false;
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

    bool runs (Kernel kernel) noexcept
    {
        if (kernel == Kernel::sixteenLanes)
            return cpuHasAvx512 && cpuHasAvx2;
        if (kernel == Kernel::sixteenLanesExact)
            return cpuHasExactSixteenLanes;
        if (kernel == Kernel::eightLanes)
            return cpuHasAvx2;
        if (kernel == Kernel::fourLanes)
            return KDV_VECTOR_SHAPING != 0;
        return true;
    }

    // The kernel that runs: the one asked for, or the next narrower one this CPU has.
    Kernel runnable (Kernel asked) noexcept
    {
        while (! runs (asked))
            asked = static_cast<Kernel> (static_cast<int> (asked) - 1);

        return asked;
    }
} // namespace

Kernel cpuKernel() noexcept
{
    for (auto kernel : { Kernel::sixteenLanes, Kernel::sixteenLanesExact, Kernel::eightLanes, Kernel::fourLanes })
        if (runs (kernel))
            return kernel;

    return Kernel::scalar;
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
        case Kernel::sixteenLanesExact:
           #if KDV_AVX2_SHAPING
            inLanes<16> (samples, numSamples, [g] (float* s, int n) { shapeTapeExactAvx512 (s, n, halfPi * g, twoOverPi, g); });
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
    // The vector kernels' constants: the curve's value at its bias and the slope that scales it.
    [[maybe_unused]] const float t0 = std::tanh (0.25f);
    [[maybe_unused]] const float denom = g * (1.0f - t0 * t0);

    switch (runnable (kernel))
    {
        case Kernel::sixteenLanes:
           #if KDV_AVX512_SHAPING
            inLanes<16> (samples, numSamples, [=] (float* s, int n) { shapeWarmAvx512 (s, n, g, t0, denom); });
            return;
           #endif
        case Kernel::sixteenLanesExact:
           #if KDV_AVX2_SHAPING
            inLanes<16> (samples, numSamples, [=] (float* s, int n) { shapeWarmExactAvx512 (s, n, g, t0, denom); });
            return;
           #endif
        case Kernel::eightLanes:
           #if KDV_AVX2_SHAPING
            inLanes<8> (samples, numSamples, [=] (float* s, int n) { shapeWarmAvx2 (s, n, g, t0, denom); });
            return;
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

bool evaluate (VectorFunction function, Kernel kernel, const float* in, float* out, int numSamples) noexcept
{
    if (! runs (kernel))
        return false;

   #if KDV_AVX2_SHAPING
    const bool tanh = function == VectorFunction::tanh;

    if (kernel == Kernel::sixteenLanesExact)
    {
        (tanh ? tanhExactAvx512 : atanExactAvx512) (in, out, numSamples);
        return true;
    }

    if (kernel == Kernel::eightLanes)
    {
        (tanh ? tanhAvx2 : atanAvx2) (in, out, numSamples);
        return true;
    }
   #else
    (void) function; (void) in; (void) out; (void) numSamples;
   #endif

    return false;
}

} // namespace dyn::shaping
