// The half-band convolutions sixteen lanes wide. This file alone is compiled with -mavx512f
// and -ffp-contract=off: GCC's -mavx512f brings no FMA, clang's does, and contraction stays
// off either way, so each multiply and add is separately rounded, as in JUCE's oversampler.
// The oversampler calls it only after checking the CPU; its tests compare it with JUCE's
// compiled oversampler bit for bit.

#include "dsp/HalfBandKernels.h"

#include <immintrin.h>

namespace dyn::halfband
{
namespace
{

struct Avx512Vector
{
    using V = __m512;
    static constexpr int width = 16;
    static V zero() noexcept                     { return _mm512_setzero_ps(); }
    static V load (const float* p) noexcept      { return _mm512_loadu_ps (p); }
    static void store (float* p, V x) noexcept   { _mm512_storeu_ps (p, x); }
    static V broadcast (float x) noexcept        { return _mm512_set1_ps (x); }
    static V add (V a, V b) noexcept             { return _mm512_add_ps (a, b); }
    static V mul (V a, V b) noexcept             { return _mm512_mul_ps (a, b); }

    static void interleaveStore (float* p, V a, V b) noexcept
    {
        // Indices 0-15 pick from a, 16-31 from b: a0 b0 a1 b1 ... then a8 b8 ... a15 b15.
        const __m512i first = _mm512_set_epi32 (23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
        const __m512i second = _mm512_set_epi32 (31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
        _mm512_storeu_ps (p,      _mm512_permutex2var_ps (a, first, b));
        _mm512_storeu_ps (p + 16, _mm512_permutex2var_ps (a, second, b));
    }
};

} // namespace

void upConvolveAvx512 (const Taps& k, const float* line, float* out, int count) noexcept
{
    upConvolve<Avx512Vector> (k, line, out, count);
}

void downConvolveAvx512 (const Taps& k, const float* even, const float* odd, float* out, int count) noexcept
{
    downConvolve<Avx512Vector> (k, even, odd, out, count);
}

} // namespace dyn::halfband
