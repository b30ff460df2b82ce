#include "dsp/Shaping.h"

// glibc's vector maths library (libmvec, glibc 2.35 and later on x86-64) has four-lane tanhf
// and atanf. They are not bit-identical to the scalar functions (a few units in the last
// place), but they cost a fraction of four scalar calls; everything around them is computed
// with the same operations in the same order as the scalar formulas. Elsewhere the scalar
// formulas are used as they stand.
#if defined(__x86_64__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
 #define KDV_VECTOR_SHAPING 1
 #include <immintrin.h>

extern "C" __m128 _ZGVbN4v_tanhf (__m128) noexcept;
extern "C" __m128 _ZGVbN4v_atanf (__m128) noexcept;
#else
 #define KDV_VECTOR_SHAPING 0
#endif

namespace dyn::shaping
{

void shapeTape (float* samples, int numSamples, float g) noexcept
{
    int i = 0;

#if KDV_VECTOR_SHAPING
    constexpr float halfPi = 1.57079632679489661923f;
    constexpr float twoOverPi = 0.636619772367581343076f;
    const __m128 k = _mm_set1_ps (halfPi * g);
    const __m128 c = _mm_set1_ps (twoOverPi);
    const __m128 gv = _mm_set1_ps (g);

    // Two passes over the block: the calls first, then the divisions, which then overlap
    // each other instead of each waiting behind a call. The operations per sample are the same.
    const int vectorEnd = numSamples - numSamples % 4;

    for (; i < vectorEnd; i += 4)
        _mm_storeu_ps (samples + i, _ZGVbN4v_atanf (_mm_mul_ps (k, _mm_loadu_ps (samples + i))));

    for (int j = 0; j < vectorEnd; j += 4)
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

    const int vectorEnd = numSamples - numSamples % 4;

    for (; i < vectorEnd; i += 4)
        _mm_storeu_ps (samples + i, _ZGVbN4v_tanhf (_mm_add_ps (_mm_mul_ps (gv, _mm_loadu_ps (samples + i)), bias)));

    for (int j = 0; j < vectorEnd; j += 4)
        _mm_storeu_ps (samples + j, _mm_div_ps (_mm_sub_ps (_mm_loadu_ps (samples + j), t0v), denom));
#endif

    for (; i < numSamples; ++i)
        samples[i] = warm (samples[i], g);
}

} // namespace dyn::shaping
