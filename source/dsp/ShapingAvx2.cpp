// The shaping curves eight samples at a time through glibc's AVX2 vector tanhf/atanf. This
// file alone is compiled with -mavx2 (which the vector functions' calling convention needs)
// and without FMA, so the operations around each call stay the scalar formula's separately
// rounded ones. Shaping.cpp calls it only when the CPU has AVX2.

#include <immintrin.h>

extern "C" __m256 _ZGVdN8v_tanhf (__m256) noexcept;
extern "C" __m256 _ZGVdN8v_atanf (__m256) noexcept;

namespace dyn::shaping
{

int shapeTapeAvx2 (float* samples, int numSamples, float k, float c, float g) noexcept;
int shapeWarmAvx2 (float* samples, int numSamples, float g, float t0, float denom) noexcept;
void tanhAvx2 (const float* in, float* out, int numSamples) noexcept;
void atanAvx2 (const float* in, float* out, int numSamples) noexcept;

// Both return how many samples they shaped (a multiple of 8); the caller does the rest.
// As in the four-lane versions: all calls first, then the divisions.
int shapeTapeAvx2 (float* samples, int numSamples, float k, float c, float g) noexcept
{
    const int end = numSamples - numSamples % 8;
    const __m256 kv = _mm256_set1_ps (k), cv = _mm256_set1_ps (c), gv = _mm256_set1_ps (g);

    for (int i = 0; i < end; i += 8)
        _mm256_storeu_ps (samples + i, _ZGVdN8v_atanf (_mm256_mul_ps (kv, _mm256_loadu_ps (samples + i))));

    for (int i = 0; i < end; i += 8)
        _mm256_storeu_ps (samples + i, _mm256_div_ps (_mm256_mul_ps (cv, _mm256_loadu_ps (samples + i)), gv));

    return end;
}

int shapeWarmAvx2 (float* samples, int numSamples, float g, float t0, float denom) noexcept
{
    const int end = numSamples - numSamples % 8;
    const __m256 gv = _mm256_set1_ps (g), bias = _mm256_set1_ps (0.25f);
    const __m256 t0v = _mm256_set1_ps (t0), dv = _mm256_set1_ps (denom);

    for (int i = 0; i < end; i += 8)
        _mm256_storeu_ps (samples + i, _ZGVdN8v_tanhf (_mm256_add_ps (_mm256_mul_ps (gv, _mm256_loadu_ps (samples + i)), bias)));

    for (int i = 0; i < end; i += 8)
        _mm256_storeu_ps (samples + i, _mm256_div_ps (_mm256_sub_ps (_mm256_loadu_ps (samples + i), t0v), dv));

    return end;
}

// The bare functions over a multiple of 8 floats: the reference the sixteen-lane
// transcriptions are tested against.
void tanhAvx2 (const float* in, float* out, int numSamples) noexcept
{
    for (int i = 0; i + 8 <= numSamples; i += 8)
        _mm256_storeu_ps (out + i, _ZGVdN8v_tanhf (_mm256_loadu_ps (in + i)));
}

void atanAvx2 (const float* in, float* out, int numSamples) noexcept
{
    for (int i = 0; i + 8 <= numSamples; i += 8)
        _mm256_storeu_ps (out + i, _ZGVdN8v_atanf (_mm256_loadu_ps (in + i)));
}

} // namespace dyn::shaping
