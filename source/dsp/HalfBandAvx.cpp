// The half-band convolutions eight lanes wide. This file alone is compiled with -mavx, which
// adds no FMA: like the rest of the build, it keeps each multiply and add separately rounded,
// as JUCE's oversampler does. The oversampler calls it only after checking the CPU.

#include "dsp/HalfBandKernels.h"

#include <immintrin.h>

namespace dyn::halfband
{
namespace
{

struct AvxVector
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
        // unpack works within each 128-bit half: lo = a0 b0 a1 b1 | a4 b4 a5 b5,
        // hi = a2 b2 a3 b3 | a6 b6 a7 b7; the two permutes put the halves in order.
        const V lo = _mm256_unpacklo_ps (a, b);
        const V hi = _mm256_unpackhi_ps (a, b);
        _mm256_storeu_ps (p,     _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (p + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }
};

} // namespace

void upConvolveAvx (const Taps& k, const float* line, float* out, int count) noexcept
{
    upConvolve<AvxVector> (k, line, out, count);
}

void downConvolveAvx (const Taps& k, const float* even, const float* odd, float* out, int count) noexcept
{
    downConvolve<AvxVector> (k, even, odd, out, count);
}

} // namespace dyn::halfband
