// Built with -mavx (and no FMA): see KWeightedPairKernel.h.
//
// Each section's recursion is one multiply and one subtract long, so a stereo meter's two
// lanes leave the arithmetic units idle most of the time. The high-pass of frame n - 1 does
// not wait on the shelf of frame n, so the two run side by side in one register: lanes
// [shelf L, shelf R, high-pass L, high-pass R]. Both sections have one form,
// out = (((c0 in + c1 in1) + c2 in2) - c3 out2) - c4 out1: the high-pass's u - 2 u1 + u2 is
// 1 u + (-2) u1 + 1 u2 with the same bits (a product by 1 or -2 is exact, and x - y is
// x + (-y)), so every frame gets the baseline's operations in the baseline's order.

#include "loudness/KWeightedPairKernel.h"

#include <immintrin.h>

namespace render::detail
{

namespace
{
template <bool withLevels, bool keepShelved>
void run (PairFilterState& s, const PairFilterCoefficients& k, const float* left, const float* right, int numFrames,
          [[maybe_unused]] int counted, [[maybe_unused]] double* const* shelved) noexcept
{
    if (numFrames <= 0)
        return;

    const __m128d zero = _mm_setzero_pd();
    [[maybe_unused]] const __m128d magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff));
    // _mm256_set_pd takes lanes 3, 2, 1, 0.
    const __m256d c0 = _mm256_set_pd (1.0, 1.0, k.b0, k.b0), c1 = _mm256_set_pd (-2.0, -2.0, k.b1, k.b1);
    const __m256d c2 = _mm256_set_pd (1.0, 1.0, k.b2, k.b2), c3 = _mm256_set_pd (k.h2, k.h2, k.a2, k.a2);
    const __m256d c4 = _mm256_set_pd (k.h1, k.h1, k.a1, k.a1);

    [[maybe_unused]] __m128d squares[4];
    [[maybe_unused]] __m128d peak = _mm_loadu_pd (s.peak);
    if constexpr (withLevels)
        for (int j = 0; j < 4; ++j)
            squares[j] = _mm_loadu_pd (s.squares[j]);

    const auto sanitise = [&] (__m128d x)
    {
        // As the baseline: a non-finite sample is silence; x - x is 0 only for finite x.
        return _mm_and_pd (x, _mm_cmpeq_pd (_mm_sub_pd (x, x), zero));
    };
    const auto count = [&] ([[maybe_unused]] __m128d x, [[maybe_unused]] int lane)
    {
        if constexpr (withLevels)
        {
            squares[lane] = _mm_add_pd (squares[lane], _mm_mul_pd (x, x));
            peak = _mm_max_pd (peak, _mm_and_pd (x, magnitude));
        }
    };

    // Frame 0's shelf alone, in two lanes, as the baseline computes it.
    const __m128d x1s = _mm_loadu_pd (s.x1), x2s = _mm_loadu_pd (s.x2), u1s = _mm_loadu_pd (s.u1), u2s = _mm_loadu_pd (s.u2);
    const __m128d x0 = sanitise (_mm_set_pd ((double) right[0], (double) left[0]));
    if (counted > 0)
        count (x0, 0);
    __m128d u0 = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (k.b0), x0), _mm_mul_pd (_mm_set1_pd (k.b1), x1s));
    u0 = _mm_sub_pd (_mm_add_pd (u0, _mm_mul_pd (_mm_set1_pd (k.b2), x2s)), _mm_mul_pd (_mm_set1_pd (k.a2), u2s));
    u0 = _mm_sub_pd (u0, _mm_mul_pd (_mm_set1_pd (k.a1), u1s));
    if constexpr (keepShelved)
    {
        _mm_storel_pd (shelved[0], u0);
        _mm_storeh_pd (shelved[1], u0);
    }

    const auto join = [] (__m128d low, __m128d high) { return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1); };
    // Before frame n: in1 = (x[n-1], u[n-2]), in2 = (x[n-2], u[n-3]), out1 = (u[n-1], y[n-2]), out2 = (u[n-2], y[n-3]).
    __m256d in1 = join (x0, u1s), in2 = join (x1s, u2s);
    __m256d out1 = join (u0, _mm_loadu_pd (s.y1)), out2 = join (u1s, _mm_loadu_pd (s.y2));
    __m256d sum = join (zero, _mm_loadu_pd (s.sum)); // the high-pass lanes' y * y

    // Frame n's shelf (x, already silenced where not finite) beside frame n - 1's high-pass.
    const auto step = [&] (__m128d x, [[maybe_unused]] int i)
    {
        const __m256d in = join (x, _mm256_castpd256_pd128 (out1));
        __m256d out = _mm256_add_pd (_mm256_mul_pd (c0, in), _mm256_mul_pd (c1, in1));
        out = _mm256_sub_pd (_mm256_add_pd (out, _mm256_mul_pd (c2, in2)), _mm256_mul_pd (c3, out2));
        out = _mm256_sub_pd (out, _mm256_mul_pd (c4, out1));
        sum = _mm256_add_pd (sum, _mm256_mul_pd (out, out));
        if constexpr (keepShelved)
        {
            _mm_storel_pd (shelved[0] + i, _mm256_castpd256_pd128 (out));
            _mm_storeh_pd (shelved[1] + i, _mm256_castpd256_pd128 (out));
        }
        in2 = in1; in1 = in;
        out2 = out1; out1 = out;
    };

    const int fourAtATime = withLevels ? counted : numFrames;
    int i = 1;
    for (; i + 4 <= fourAtATime; i += 4) // frames i .. i + 3 are 1, 2, 3, 0 modulo 4
    {
        const __m128 l4 = _mm_loadu_ps (left + i), r4 = _mm_loadu_ps (right + i);
        const __m128 lr01 = _mm_unpacklo_ps (l4, r4), lr23 = _mm_unpackhi_ps (l4, r4);
        const __m128d f0 = sanitise (_mm_cvtps_pd (lr01)), f1 = sanitise (_mm_cvtps_pd (_mm_movehl_ps (lr01, lr01)));
        const __m128d f2 = sanitise (_mm_cvtps_pd (lr23)), f3 = sanitise (_mm_cvtps_pd (_mm_movehl_ps (lr23, lr23)));
        step (f0, i);
        count (f0, 1);
        step (f1, i + 1);
        count (f1, 2);
        step (f2, i + 2);
        count (f2, 3);
        step (f3, i + 3);
        count (f3, 0);
    }
    for (; i < numFrames; ++i)
    {
        const __m128d x = sanitise (_mm_set_pd ((double) right[i], (double) left[i]));
        step (x, i);
        if (i < counted)
            count (x, i & 3);
    }

    // The last frame's high-pass, and the state as the baseline leaves it.
    const __m256d shelfIn1 = in1, shelfIn2 = in2, shelfOut1 = out1, shelfOut2 = out2;
    {
        const __m256d in = join (zero, _mm256_castpd256_pd128 (out1));
        __m256d out = _mm256_add_pd (_mm256_mul_pd (c0, in), _mm256_mul_pd (c1, in1));
        out = _mm256_sub_pd (_mm256_add_pd (out, _mm256_mul_pd (c2, in2)), _mm256_mul_pd (c3, out2));
        out = _mm256_sub_pd (out, _mm256_mul_pd (c4, out1));
        sum = _mm256_add_pd (sum, _mm256_mul_pd (out, out));
        _mm_storeu_pd (s.y1, _mm256_extractf128_pd (out, 1));
    }
    _mm_storeu_pd (s.x1, _mm256_castpd256_pd128 (shelfIn1));
    _mm_storeu_pd (s.x2, _mm256_castpd256_pd128 (shelfIn2));
    _mm_storeu_pd (s.u1, _mm256_castpd256_pd128 (shelfOut1));
    _mm_storeu_pd (s.u2, _mm256_castpd256_pd128 (shelfOut2));
    _mm_storeu_pd (s.y2, _mm256_extractf128_pd (shelfOut1, 1));
    _mm_storeu_pd (s.sum, _mm256_extractf128_pd (sum, 1));
    if constexpr (withLevels)
    {
        for (int j = 0; j < 4; ++j)
            _mm_storeu_pd (s.squares[j], squares[j]);
        _mm_storeu_pd (s.peak, peak);
    }
}
} // namespace

void filterStereoPipelinedAvx (PairFilterState& s, const PairFilterCoefficients& k, const float* left, const float* right,
                               int numFrames, int counted, double* const* shelved) noexcept
{
    if (shelved != nullptr)
        counted > 0 ? run<true, true> (s, k, left, right, numFrames, counted, shelved)
                    : run<false, true> (s, k, left, right, numFrames, 0, shelved);
    else
        counted > 0 ? run<true, false> (s, k, left, right, numFrames, counted, nullptr)
                    : run<false, false> (s, k, left, right, numFrames, 0, nullptr);
}

} // namespace render::detail
