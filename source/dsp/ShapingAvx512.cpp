// The shaping curves sixteen samples at a time through glibc's AVX-512 vector tanhf/atanf.
// This file alone is compiled with -mavx512f (which the vector functions' calling convention
// needs) and -ffp-contract=off (clang's -mavx512f implies FMA), so the operations around each
// call stay the scalar formula's separately rounded ones. Shaping.cpp calls it only when the
// CPU has AVX-512F. The vector functions differ from the AVX2 ones in the last place on some
// inputs; tests/dsp/ShapingTest.cpp bounds both against the scalar formulas and each other.

#include <immintrin.h>

extern "C" __m512 _ZGVeN16v_tanhf (__m512) noexcept;
extern "C" __m512 _ZGVeN16v_atanf (__m512) noexcept;

namespace dyn::shaping
{

int shapeTapeAvx512 (float* samples, int numSamples, float k, float c, float g) noexcept;
int shapeWarmAvx512 (float* samples, int numSamples, float g, float t0, float denom) noexcept;

// Both return how many samples they shaped (a multiple of 16); the caller does the rest.
// As in the other vector versions: all calls first, then the divisions.
int shapeTapeAvx512 (float* samples, int numSamples, float k, float c, float g) noexcept
{
    const int end = numSamples - numSamples % 16;
    const __m512 kv = _mm512_set1_ps (k), cv = _mm512_set1_ps (c), gv = _mm512_set1_ps (g);

    for (int i = 0; i < end; i += 16)
        _mm512_storeu_ps (samples + i, _ZGVeN16v_atanf (_mm512_mul_ps (kv, _mm512_loadu_ps (samples + i))));

    for (int i = 0; i < end; i += 16)
        _mm512_storeu_ps (samples + i, _mm512_div_ps (_mm512_mul_ps (cv, _mm512_loadu_ps (samples + i)), gv));

    return end;
}

int shapeWarmAvx512 (float* samples, int numSamples, float g, float t0, float denom) noexcept
{
    const int end = numSamples - numSamples % 16;
    const __m512 gv = _mm512_set1_ps (g), bias = _mm512_set1_ps (0.25f);
    const __m512 t0v = _mm512_set1_ps (t0), dv = _mm512_set1_ps (denom);

    for (int i = 0; i < end; i += 16)
        _mm512_storeu_ps (samples + i, _ZGVeN16v_tanhf (_mm512_add_ps (_mm512_mul_ps (gv, _mm512_loadu_ps (samples + i)), bias)));

    for (int i = 0; i < end; i += 16)
        _mm512_storeu_ps (samples + i, _mm512_div_ps (_mm512_sub_ps (_mm512_loadu_ps (samples + i), t0v), dv));

    return end;
}

} // namespace dyn::shaping
