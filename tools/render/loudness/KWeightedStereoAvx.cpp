// Built with -mavx (and no FMA): see KWeightedPairKernel.h.
//
// Each section's recursion is one multiply and one subtract long, so a stereo meter's two
// lanes leave the arithmetic units idle most of the time. The high-pass of an earlier frame
// does not wait on the shelf of this one, so the two run side by side in one register: lanes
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
    const __m256d zero256 = _mm256_setzero_pd();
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

    // The baseline's two lanes, for the frames before the four lanes fill and for short calls.
    __m128d x1 = _mm_loadu_pd (s.x1), x2 = _mm_loadu_pd (s.x2), u1 = _mm_loadu_pd (s.u1), u2 = _mm_loadu_pd (s.u2);
    const auto shelf = [&] (__m128d x)
    {
        __m128d u = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (k.b0), x), _mm_mul_pd (_mm_set1_pd (k.b1), x1));
        u = _mm_sub_pd (_mm_add_pd (u, _mm_mul_pd (_mm_set1_pd (k.b2), x2)), _mm_mul_pd (_mm_set1_pd (k.a2), u2));
        u = _mm_sub_pd (u, _mm_mul_pd (_mm_set1_pd (k.a1), u1));
        x2 = x1; x1 = x;
        u2 = u1; u1 = u;
        return u;
    };
    const auto frameIn = [&] (int i)
    {
        const __m128d x = sanitise (_mm_set_pd ((double) right[i], (double) left[i]));
        if (i < counted)
            count (x, i & 3);
        return x;
    };
    const auto keep = [&] ([[maybe_unused]] __m128d u, [[maybe_unused]] int i)
    {
        if constexpr (keepShelved)
        {
            _mm_storel_pd (shelved[0] + i, u);
            _mm_storeh_pd (shelved[1] + i, u);
        }
    };

    // The high-pass runs `lag` frames behind the shelf: were it one behind, each frame's
    // register would wait for the high-pass's five operations on the shelf's last output,
    // and the two recursions would run in series again.
    constexpr int lag = 4;
    if (numFrames <= lag)
    {
        __m128d hu1 = _mm_loadu_pd (s.u1), hu2 = _mm_loadu_pd (s.u2), y1 = _mm_loadu_pd (s.y1), y2 = _mm_loadu_pd (s.y2);
        __m128d sum = _mm_loadu_pd (s.sum);
        for (int i = 0; i < numFrames; ++i)
        {
            const __m128d u = shelf (frameIn (i));
            keep (u, i);
            __m128d y = _mm_add_pd (_mm_sub_pd (u, _mm_mul_pd (_mm_set1_pd (2.0), hu1)), hu2);
            y = _mm_sub_pd (_mm_sub_pd (y, _mm_mul_pd (_mm_set1_pd (k.h2), y2)), _mm_mul_pd (_mm_set1_pd (k.h1), y1));
            sum = _mm_add_pd (sum, _mm_mul_pd (y, y));
            hu2 = hu1; hu1 = u;
            y2 = y1; y1 = y;
        }
        _mm_storeu_pd (s.x1, x1); _mm_storeu_pd (s.x2, x2);
        _mm_storeu_pd (s.u1, u1); _mm_storeu_pd (s.u2, u2);
        _mm_storeu_pd (s.y1, y1); _mm_storeu_pd (s.y2, y2);
        _mm_storeu_pd (s.sum, sum);
    }
    else
    {
        const __m128d u1s = u1, u2s = u2;
        __m128d early[lag];
        for (int i = 0; i < lag; ++i)
        {
            early[i] = shelf (frameIn (i));
            keep (early[i], i);
        }

        const auto join = [] (__m128d low, __m128d high) { return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1); };
        // Before frame n: in1 = (x[n-1], u[n-lag-1]), in2 = (x[n-2], u[n-lag-2]),
        // out[j] = (u[n-1-j], y[n-lag-1-j]) (the high-pass half only for j < 2).
        __m256d in1 = join (x1, u1s), in2 = join (x2, u2s);
        __m256d out[lag];
        for (int j = 0; j < lag; ++j)
            out[j] = join (early[lag - 1 - j], j == 0 ? _mm_loadu_pd (s.y1) : j == 1 ? _mm_loadu_pd (s.y2) : zero);
        __m256d sum = join (zero, _mm_loadu_pd (s.sum)); // the high-pass lanes' y * y

        // Frame n's shelf (x, already silenced where not finite) beside frame n - lag's high-pass.
        const auto step = [&] (__m128d x, [[maybe_unused]] int i)
        {
            const __m256d in = join (x, _mm256_castpd256_pd128 (out[lag - 1]));
            __m256d o = _mm256_add_pd (_mm256_mul_pd (c0, in), _mm256_mul_pd (c1, in1));
            o = _mm256_sub_pd (_mm256_add_pd (o, _mm256_mul_pd (c2, in2)), _mm256_mul_pd (c3, out[1]));
            o = _mm256_sub_pd (o, _mm256_mul_pd (c4, out[0]));
            sum = _mm256_add_pd (sum, _mm256_mul_pd (o, o));
            in2 = in1; in1 = in;
            for (int j = lag - 1; j > 0; --j)
                out[j] = out[j - 1];
            out[0] = o;
            return o;
        };

        const int fourAtATime = withLevels ? counted : numFrames;
        int i = lag;
        for (; i + 4 <= fourAtATime; i += 4) // frames i .. i + 3 are 0, 1, 2, 3 modulo 4
        {
            const __m128 l4 = _mm_loadu_ps (left + i), r4 = _mm_loadu_ps (right + i);
            const __m128 lr01 = _mm_unpacklo_ps (l4, r4), lr23 = _mm_unpackhi_ps (l4, r4);
            const __m128d f[4] { sanitise (_mm_cvtps_pd (lr01)), sanitise (_mm_cvtps_pd (_mm_movehl_ps (lr01, lr01))),
                                 sanitise (_mm_cvtps_pd (lr23)), sanitise (_mm_cvtps_pd (_mm_movehl_ps (lr23, lr23))) };
            for (int j = 0; j < 4; ++j)
            {
                keep (_mm256_castpd256_pd128 (step (f[j], i + j)), i + j);
                count (f[j], j);
            }
        }
        for (; i < numFrames; ++i)
            keep (_mm256_castpd256_pd128 (step (frameIn (i), i)), i);

        // The last `lag` frames' high-pass, and the state as the baseline leaves it.
        _mm_storeu_pd (s.x1, _mm256_castpd256_pd128 (in1));
        _mm_storeu_pd (s.x2, _mm256_castpd256_pd128 (in2));
        _mm_storeu_pd (s.u1, _mm256_castpd256_pd128 (out[0]));
        _mm_storeu_pd (s.u2, _mm256_castpd256_pd128 (out[1]));
        __m256d last = zero256, beforeLast = zero256;
        for (int j = 0; j < lag; ++j)
        {
            beforeLast = last;
            last = step (zero, -1);
        }
        _mm_storeu_pd (s.y1, _mm256_extractf128_pd (last, 1));
        _mm_storeu_pd (s.y2, _mm256_extractf128_pd (beforeLast, 1));
        _mm_storeu_pd (s.sum, _mm256_extractf128_pd (sum, 1));
    }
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
