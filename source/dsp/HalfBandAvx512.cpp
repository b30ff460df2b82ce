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

// The rest of a block (under 32 samples) in 256-bit registers, so that a small block still
// runs two accumulators side by side.
struct Avx256Vector
{
    using V = __m256;
    static constexpr int width = 8;
    static V zero() noexcept                     { return _mm256_setzero_ps(); }
    static V load (const float* p) noexcept      { return _mm256_loadu_ps (p); }
    static void store (float* p, V x) noexcept   { _mm256_storeu_ps (p, x); }
    static V broadcast (float x) noexcept        { return _mm256_set1_ps (x); }
    static V add (V a, V b) noexcept             { return _mm256_add_ps (a, b); }
    static V mul (V a, V b) noexcept             { return _mm256_mul_ps (a, b); }

    static void interleaveStore (float* p, V a, V b) noexcept
    {
        const V lo = _mm256_unpacklo_ps (a, b);
        const V hi = _mm256_unpackhi_ps (a, b);
        _mm256_storeu_ps (p,     _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (p + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }
};

} // namespace

namespace
{

template <bool doubled>
void upConvolveOne (const Taps& k, const float* line, float* out, int count) noexcept
{
    const int i = upConvolveWide<Avx512Vector, doubled> (k, line, out, count);
    upConvolve<Avx256Vector, doubled> (k, line + i, out + 2 * i, count - i);
}

template <bool doubled>
void upConvolvePair (const Taps& k, const float* lineA, const float* lineB, float* outA, float* outB, int count) noexcept
{
    // Long enough for four accumulators per channel: one channel after the other.
    if (count >= 4 * Avx512Vector::width)
    {
        upConvolveOne<doubled> (k, lineA, outA, count);
        upConvolveOne<doubled> (k, lineB, outB, count);
        return;
    }

    int i = upConvolvePairWide<Avx512Vector, doubled> (k, lineA, lineB, outA, outB, 0, count);
    i = upConvolvePairWide<Avx256Vector, doubled> (k, lineA, lineB, outA, outB, i, count);

    if (i < count)
    {
        upConvolve<Avx256Vector, doubled> (k, lineA + i, outA + 2 * i, count - i);
        upConvolve<Avx256Vector, doubled> (k, lineB + i, outB + 2 * i, count - i);
    }
}

} // namespace

void upConvolveAvx512 (const Taps& k, const float* line, float* out, int count) noexcept
{
    upConvolveOne<false> (k, line, out, count);
}

void upConvolvePairAvx512 (const Taps& k, const float* lineA, const float* lineB, float* outA, float* outB, int count) noexcept
{
    upConvolvePair<false> (k, lineA, lineB, outA, outB, count);
}

void upConvolvePairDoubledAvx512 (const Taps& k, const float* lineA, const float* lineB, float* outA, float* outB, int count) noexcept
{
    upConvolvePair<true> (k, lineA, lineB, outA, outB, count);
}

void downConvolveAvx512 (const Taps& k, const float* even, const float* odd, float* out, int count) noexcept
{
    const int i = downConvolveWide<Avx512Vector> (k, even, odd, out, count);
    downConvolve<Avx256Vector> (k, even + i, odd + i, out + i, count - i);
}

void downConvolvePairAvx512 (const Taps& k, const float* evenA, const float* oddA, const float* evenB, const float* oddB,
                             float* outA, float* outB, int count) noexcept
{
    if (count >= 4 * Avx512Vector::width)
    {
        downConvolveAvx512 (k, evenA, oddA, outA, count);
        downConvolveAvx512 (k, evenB, oddB, outB, count);
        return;
    }

    int i = downConvolvePairWide<Avx512Vector> (k, evenA, oddA, evenB, oddB, outA, outB, 0, count);
    i = downConvolvePairWide<Avx256Vector> (k, evenA, oddA, evenB, oddB, outA, outB, i, count);

    if (i < count)
    {
        downConvolve<Avx256Vector> (k, evenA + i, oddA + i, outA + i, count - i);
        downConvolve<Avx256Vector> (k, evenB + i, oddB + i, outB + i, count - i);
    }
}

} // namespace dyn::halfband
