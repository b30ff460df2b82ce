#include "dsp/Shaping.h"

// glibc's vector maths library (libmvec, glibc 2.35 and later on x86-64) has four-lane tanhf
// and atanf. They are not bit-identical to the scalar functions (a few units in the last
// place), but they cost a fraction of four scalar calls; everything around them is computed
// with the same operations in the same order as the scalar formulas. On a CPU with AVX2 the
// eight-lane versions take the bulk of each block (same ulp bound, tested on the machine that
// runs the tests). Elsewhere the scalar formulas are used as they stand.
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

namespace dyn::shaping
{

#if KDV_AVX2_SHAPING
// Eight lanes at a time (ShapingAvx2.cpp); each returns how many samples it shaped.
int shapeTapeAvx2 (float* samples, int numSamples, float k, float c, float g) noexcept;
int shapeWarmAvx2 (float* samples, int numSamples, float g, float t0, float denom) noexcept;

namespace
{
    // Read once while the library loads, never on the audio thread. (The CPU model must be
    // initialised explicitly in code that may run before other static constructors.)
    bool detectAvx2() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }

    const bool cpuHasAvx2 = detectAvx2();
}
#endif

void shapeTape (float* samples, int numSamples, float g) noexcept
{
    int i = 0;

#if KDV_VECTOR_SHAPING
    constexpr float halfPi = 1.57079632679489661923f;
    constexpr float twoOverPi = 0.636619772367581343076f;
    const __m128 k = _mm_set1_ps (halfPi * g);
    const __m128 c = _mm_set1_ps (twoOverPi);
    const __m128 gv = _mm_set1_ps (g);

   #if KDV_AVX2_SHAPING
    if (cpuHasAvx2)
        i = shapeTapeAvx2 (samples, numSamples, halfPi * g, twoOverPi, g);
   #endif

    // Two passes over the block: the calls first, then the divisions, which then overlap
    // each other instead of each waiting behind a call. The operations per sample are the same.
    const int vectorStart = i;
    const int vectorEnd = numSamples - numSamples % 4;

    for (; i < vectorEnd; i += 4)
        _mm_storeu_ps (samples + i, _ZGVbN4v_atanf (_mm_mul_ps (k, _mm_loadu_ps (samples + i))));

    for (int j = vectorStart; j < vectorEnd; j += 4)
        _mm_storeu_ps (samples + j, _mm_div_ps (_mm_mul_ps (c, _mm_loadu_ps (samples + j)), gv));
#endif

    for (; i < numSamples; ++i)
        samples[i] = tape (samples[i], g);
}

void shapeWarm (float* samples, int numSamples, float g) noexcept
{
    int i = 0;

#if KDV_VECTOR_SHAPING
    const float t0 = std::tanh (0.25f);
    const __m128 gv = _mm_set1_ps (g);
    const __m128 bias = _mm_set1_ps (0.25f);
    const __m128 t0v = _mm_set1_ps (t0);
    const __m128 denom = _mm_set1_ps (g * (1.0f - t0 * t0));

   #if KDV_AVX2_SHAPING
    if (cpuHasAvx2)
        i = shapeWarmAvx2 (samples, numSamples, g, t0, g * (1.0f - t0 * t0));
   #endif

    const int vectorStart = i;
    const int vectorEnd = numSamples - numSamples % 4;

    for (; i < vectorEnd; i += 4)
        _mm_storeu_ps (samples + i, _ZGVbN4v_tanhf (_mm_add_ps (_mm_mul_ps (gv, _mm_loadu_ps (samples + i)), bias)));

    for (int j = vectorStart; j < vectorEnd; j += 4)
        _mm_storeu_ps (samples + j, _mm_div_ps (_mm_sub_ps (_mm_loadu_ps (samples + j), t0v), denom));
#endif

    for (; i < numSamples; ++i)
        samples[i] = warm (samples[i], g);
}

} // namespace dyn::shaping
