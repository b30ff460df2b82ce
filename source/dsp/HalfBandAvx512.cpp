// The half-band convolutions sixteen lanes wide. This file alone is compiled with -mavx512f
// and -ffp-contract=off: GCC's -mavx512f brings no FMA, clang's does, and contraction stays
// off either way, so each multiply and add is separately rounded, as in JUCE's oversampler.
// The oversampler calls it only after checking the CPU; its tests compare it with JUCE's
// compiled oversampler bit for bit.

#include "dsp/HalfBandKernels.h"
#include "dsp/StereoRecursion.h"

#include <immintrin.h>

namespace dyn::halfband
{
namespace
{

// Sixteen-lane traits for the kernel templates. Loads and stores are the unaligned forms because
// the tap loops slide their pointers one float at a time. splitStore is needed where a kernel is
// instantiated with split; a traits struct used without it can leave it out.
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
        // _mm512_set_epi32 takes lane 15 first and lane 0 last, so these lists read from right to
        // left: 8, 24, 9, 25 puts a8 b8 a9 b9 at the start of the second store.
        const __m512i second = _mm512_set_epi32 (31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
        _mm512_storeu_ps (p,      _mm512_permutex2var_ps (a, first, b));
        _mm512_storeu_ps (p + 16, _mm512_permutex2var_ps (a, second, b));
    }

    // Lanes 0, 2, ... 14 to even, 1, 3, ... 15 to odd.
    static void splitStore (float* even, float* odd, V x) noexcept
    {
        // Read from right to left: the low eight lanes of y take the even lanes of x and the high
        // eight the odd ones, so each half of y is one finished output.
        const __m512i order = _mm512_set_epi32 (15, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 0);
        const __m512 y = _mm512_permutexvar_ps (order, x);
        _mm256_storeu_ps (even, _mm512_castps512_ps256 (y));
        // AVX-512F can extract the upper 256 bits as doubles; the float form needs AVX-512DQ,
        // which -mavx512f does not bring. The casts relabel the bits and convert nothing.
        _mm256_storeu_ps (odd, _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (y), 1)));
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

    // unpack interleaves within each 128-bit half, so lo holds a0 b0 a1 b1 | a4 b4 a5 b5. Permute
    // 0x20 joins the two low halves and 0x31 the two high ones, which puts the sixteen floats in
    // order.
    static void interleaveStore (float* p, V a, V b) noexcept
    {
        const V lo = _mm256_unpacklo_ps (a, b);
        const V hi = _mm256_unpackhi_ps (a, b);
        _mm256_storeu_ps (p,     _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (p + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }

    static void splitStore (float* even, float* odd, V x) noexcept
    {
        // _mm256_setr_epi32 lists lane 0 first, the reverse of _mm512_set_epi32 above. The permute
        // crosses the 128-bit halves, which takes AVX2; -mavx512f turns that on as well.
        const V y = _mm256_permutevar8x32_ps (x, _mm256_setr_epi32 (0, 2, 4, 6, 1, 3, 5, 7));
        _mm_storeu_ps (even, _mm256_castps256_ps128 (y));
        _mm_storeu_ps (odd, _mm256_extractf128_ps (y, 1));
    }
};

} // namespace

namespace
{

// The 512-bit loops take whole multiples of 32 samples and return where they stopped; the 256-bit
// kernel finishes. With count = 100 they cover 64, then 32, and the last 4 go one by one. Input
// moves on by i but output by 2 * i, as each input gives two outputs.
template <bool doubled>
void upConvolveOne (const Taps& k, const float* line, float* out, int count) noexcept
{
    const int i = upConvolveWide<Avx512Vector, doubled> (k, line, out, count);
    upConvolve<Avx256Vector, doubled> (k, line + i, out + 2 * i, count - i);
}

// Splits a block by length, handing i from loop to loop. With count = 56 the 512-bit pair loop
// covers 0 to 31, the 256-bit one 32 to 47, and the last 8 take one 256-bit vector per channel.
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
        // Fewer than 16 samples are left, so upConvolve skips its wide loops and goes straight to
        // one vector, if 8 remain, and then to single samples.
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

// The outputs arrive already doubled, so outA and outB should point just past the history in the
// next stage's lines, with room for 2 * count floats each.
void upConvolvePairDoubledAvx512 (const Taps& k, const float* lineA, const float* lineB, float* outA, float* outB, int count) noexcept
{
    upConvolvePair<true> (k, lineA, lineB, outA, outB, count);
}

namespace
{

// One channel; with split, out and oddOut take the even and the odd outputs.
template <bool split>
void downConvolveOne (const Taps& k, const float* even, const float* odd, float* out, float* oddOut, int count) noexcept
{
    // i is a multiple of 32, so i / 2 is exact and the split outputs join without a gap: with
    // count = 40 the rest starts at input 32 and at out + 16 and oddOut + 16. Without split,
    // oddOut is not dereferenced and may be null.
    const int i = downConvolveWide<Avx512Vector, split> (k, even, odd, out, count, oddOut);

    if constexpr (split)
        downConvolve<Avx256Vector, true> (k, even + i, odd + i, out + i / 2, count - i, oddOut + i / 2);
    else
        downConvolve<Avx256Vector> (k, even + i, odd + i, out + i, count - i);
}

// The same division by length as upConvolvePair: from 64 samples on, each channel alone fills four
// accumulators; below that the channels share a loop.
template <bool split>
void downConvolvePair (const Taps& k, const float* evenA, const float* oddA, const float* evenB, const float* oddB,
                       float* outA, float* oddOutA, float* outB, float* oddOutB, int count) noexcept
{
    if (count >= 4 * Avx512Vector::width)
    {
        downConvolveOne<split> (k, evenA, oddA, outA, oddOutA, count);
        downConvolveOne<split> (k, evenB, oddB, outB, oddOutB, count);
        return;
    }

    int i = downConvolvePairWide<Avx512Vector, split> (k, evenA, oddA, evenB, oddB, outA, outB, 0, count, oddOutA, oddOutB);
    i = downConvolvePairWide<Avx256Vector, split> (k, evenA, oddA, evenB, oddB, outA, outB, i, count, oddOutA, oddOutB);

    if (i < count)
    {
        // i is a multiple of 8 here, so even: the split halves start at i / 2.
        if constexpr (split)
        {
            downConvolve<Avx256Vector, true> (k, evenA + i, oddA + i, outA + i / 2, count - i, oddOutA + i / 2);
            downConvolve<Avx256Vector, true> (k, evenB + i, oddB + i, outB + i / 2, count - i, oddOutB + i / 2);
        }
        else
        {
            downConvolve<Avx256Vector> (k, evenA + i, oddA + i, outA + i, count - i);
            downConvolve<Avx256Vector> (k, evenB + i, oddB + i, outB + i, count - i);
        }
    }
}

} // namespace

void downConvolveAvx512 (const Taps& k, const float* even, const float* odd, float* out, int count) noexcept
{
    downConvolveOne<false> (k, even, odd, out, nullptr, count);
}

void downConvolvePairAvx512 (const Taps& k, const float* evenA, const float* oddA, const float* evenB, const float* oddB,
                             float* outA, float* outB, int count) noexcept
{
    downConvolvePair<false> (k, evenA, oddA, evenB, oddB, outA, nullptr, outB, nullptr, count);
}

// Each of the four outputs receives count / 2 samples, output 0 going to the even one and output 1
// to the odd one.
void downConvolvePairSplitAvx512 (const Taps& k, const float* evenA, const float* oddA, const float* evenB, const float* oddB,
                                  float* evenOutA, float* oddOutA, float* evenOutB, float* oddOutB, int count) noexcept
{
    downConvolvePair<true> (k, evenA, oddA, evenB, oddB, evenOutA, oddOutA, evenOutB, oddOutB, count);
}

namespace
{

// The recursion trails the convolution by one vector. With count = 40, the first pass convolves
// outputs 0 to 15, the second convolves 16 to 31 while stepping over 0 to 15, then 32 to 39 are
// convolved and the recursion runs over 16 to 39.
template <bool compensate, int colour>
void downConvolvePairRecursing (const Taps& k, const float* evenA, const float* oddA, const float* evenB, const float* oddB,
                                float* outA, float* outB, int count, StereoRecursionState& state,
                                float* destA, float* destB) noexcept
{
    using V = Avx512Vector;
    constexpr int w = V::width;
    StereoRecursion<compensate, colour> recursion (state);
    const auto centre = V::broadcast (k.centre);
    // Rounded up, so that sixteen steps are enough for the whole filter. With 20 taps this is 2,
    // and the taps are used up after ten steps; rounding down to 1 would leave four taps out of
    // the sum.
    const int tapsPerStep = (k.numTaps + w - 1) / w;
    int i = 0;

    // Each output as downConvolveWide computes it (one accumulator, the taps in order), one
    // vector per channel; between the taps, the recursion over the previous vector's outputs.
    for (; i + w <= count; i += w)
    {
        auto a = V::zero(), b = V::zero();
        const float* loA = evenA + i;
        const float* hiA = evenA + i + k.span;
        const float* loB = evenB + i;
        const float* hiB = evenB + i + k.span;
        int t = 0;

        for (int j = 0; j < w; ++j)
        {
            // The first vector has no stored outputs before it, so its pass is convolution alone.
            if (i > 0)
                recursion.step (outA, outB, destA, destB, i - w + j);

            // t carries on from one step to the next, which keeps the taps in ascending order.
            // Float addition depends on order, so regrouping them would change the result's bits.
            for (const int end = t + tapsPerStep < k.numTaps ? t + tapsPerStep : k.numTaps; t < end; ++t)
            {
                const auto c = V::broadcast (k.outer[t]);
                a = V::add (a, V::mul (V::add (V::load (loA + t), V::load (hiA - t)), c));
                b = V::add (b, V::mul (V::add (V::load (loB + t), V::load (hiB - t)), c));
            }
        }

        V::store (outA + i, V::add (a, V::mul (V::load (oddA + i), centre)));
        V::store (outB + i, V::add (b, V::mul (V::load (oddB + i), centre)));
    }

    // The loop leaves its last vector convolved but not yet stepped over, so the recursion resumes
    // at that vector's start, or at 0 if count was under 16.
    const int done = i > 0 ? i - w : 0;

    // The tail has to be convolved before the recursion below reads it.
    if (i < count)
        downConvolvePair<false> (k, evenA + i, oddA + i, evenB + i, oddB + i, outA + i, nullptr, outB + i, nullptr, count - i);

    for (int j = done; j < count; ++j)
        recursion.step (outA, outB, destA, destB, j);

    // Must follow the last step, so that the next block goes on from the end of this one.
    recursion.save (state);
}

// Turns the run-time colour into a template argument, so the per-sample loop carries no test for
// it. A value other than 1 or 2 runs as 0.
template <bool compensate>
void downConvolvePairRecursingIn (const Taps& k, const float* evenA, const float* oddA, const float* evenB, const float* oddB,
                                  float* outA, float* outB, int count, StereoRecursionState& state, int colour,
                                  float* destA, float* destB) noexcept
{
    if (colour == 1)
        downConvolvePairRecursing<compensate, 1> (k, evenA, oddA, evenB, oddB, outA, outB, count, state, destA, destB);
    else if (colour == 2)
        downConvolvePairRecursing<compensate, 2> (k, evenA, oddA, evenB, oddB, outA, outB, count, state, destA, destB);
    else
        downConvolvePairRecursing<compensate, 0> (k, evenA, oddA, evenB, oddB, outA, outB, count, state, destA, destB);
}

} // namespace

// Both choices are made once per block, here and in downConvolvePairRecursingIn, leading to one of
// six compiled loops.
void downConvolvePairRecursingAvx512 (const Taps& k, const float* evenA, const float* oddA, const float* evenB,
                                      const float* oddB, float* outA, float* outB, int count,
                                      StereoRecursionState& state, bool compensate, int colour,
                                      float* destA, float* destB) noexcept
{
    if (compensate)
        downConvolvePairRecursingIn<true> (k, evenA, oddA, evenB, oddB, outA, outB, count, state, colour, destA, destB);
    else
        downConvolvePairRecursingIn<false> (k, evenA, oddA, evenB, oddB, outA, outB, count, state, colour, destA, destB);
}

} // namespace dyn::halfband
