// Built with -mavx512f and fused multiply-adds turned off: see KWeightedPairKernel.h.
//
// filterPairAvx runs each frame's shelf and then its high-pass in four lanes (two meters'
// left and right). Here, as in KWeightedStereoAvx.cpp for one meter, the high-pass of the
// frame `lag` before runs beside the shelf of this one, in one 512-bit register: lanes
// [shelf of the four channels, high-pass of the four]. Both sections have one form,
// out = (((c0 in + c1 in1) + c2 in2) - c3 out2) - c4 out1: the high-pass's u - 2 u1 + u2 is
// 1 u + (-2) u1 + 1 u2 with the same bits (a product by 1 or -2 is exact, and x - y is
// x + (-y)), so every frame gets the baseline's operations in the baseline's order.

#include "loudness/KWeightedPairKernel.h"

#include <immintrin.h>

namespace render::detail
{

void filterPairPipelinedAvx512 (PairFilterState& s, const PairFilterCoefficients& k, const PairFilterCoefficients& q,
                                const float* const* in, int numFrames, int countedFirst, int countedSecond) noexcept
{
    // The high-pass runs `lag` frames behind the shelf, so that neither waits on the other.
    constexpr int lag = 4;
    if (numFrames <= 2 * lag)
        return filterPairAvx (s, k, q, in, numFrames, countedFirst, countedSecond);

    const __m256d zero = _mm256_setzero_pd();
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffff));
    const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    // Lanes 0 and 1 take the first meter's coefficients, 2 and 3 the second's; _mm512_set_pd
    // takes lanes 7 to 0: the high-pass's four, then the shelf's.
    const auto lanes = [] (double first, double second, double highFirst, double highSecond)
    {
        return _mm512_set_pd (highSecond, highSecond, highFirst, highFirst, second, second, first, first);
    };
    const __m512d c0 = lanes (k.b0, q.b0, 1.0, 1.0), c1 = lanes (k.b1, q.b1, -2.0, -2.0);
    const __m512d c2 = lanes (k.b2, q.b2, 1.0, 1.0), c3 = lanes (k.a2, q.a2, k.h2, q.h2);
    const __m512d c4 = lanes (k.a1, q.a1, k.h1, q.h1);
    const __m256d b0 = _mm512_castpd512_pd256 (c0), b1 = _mm512_castpd512_pd256 (c1), b2 = _mm512_castpd512_pd256 (c2);
    const __m256d a2 = _mm512_castpd512_pd256 (c3), a1 = _mm512_castpd512_pd256 (c4);

    __m256d peak = _mm256_loadu_pd (s.peak);
    __m256d squares[4];
    for (int j = 0; j < 4; ++j)
        squares[j] = _mm256_loadu_pd (s.squares[j]);

    // `counted` selects the lanes whose levels take this frame.
    const auto count = [&] (__m256d x, int lane, __m256d counted)
    {
        // A frame left out adds +0 to a sum of squares and to a maximum of magnitudes: no change.
        const __m256d v = _mm256_and_pd (x, counted);
        squares[lane] = _mm256_add_pd (squares[lane], _mm256_mul_pd (v, v));
        peak = _mm256_max_pd (peak, _mm256_and_pd (v, magnitude));
    };
    const auto sanitise = [&] (__m256d x)
    {
        // As the baseline: a non-finite sample is silence; x - x is 0 only for finite x.
        return _mm256_and_pd (x, _mm256_cmp_pd (_mm256_sub_pd (x, x), zero, _CMP_EQ_OQ));
    };
    const auto countedAt = [&] (int i)
    {
        const long long first = i < countedFirst ? -1 : 0, second = i < countedSecond ? -1 : 0;
        return _mm256_castsi256_pd (_mm256_set_epi64x (second, second, first, first));
    };
    const auto frameIn = [&] (int i)
    {
        const __m256d x = sanitise (_mm256_set_pd ((double) in[3][i], (double) in[2][i], (double) in[1][i], (double) in[0][i]));
        count (x, i & 3, countedAt (i));
        return x;
    };

    // The first `lag` frames' shelf alone, as the baseline's.
    __m256d x1 = _mm256_loadu_pd (s.x1), x2 = _mm256_loadu_pd (s.x2);
    __m256d u1 = _mm256_loadu_pd (s.u1), u2 = _mm256_loadu_pd (s.u2);
    const __m256d u1s = u1, u2s = u2;
    __m256d early[lag];
    for (int i = 0; i < lag; ++i)
    {
        const __m256d x = frameIn (i);
        __m256d u = _mm256_add_pd (_mm256_mul_pd (b0, x), _mm256_mul_pd (b1, x1));
        u = _mm256_sub_pd (_mm256_add_pd (u, _mm256_mul_pd (b2, x2)), _mm256_mul_pd (a2, u2));
        u = _mm256_sub_pd (u, _mm256_mul_pd (a1, u1));
        x2 = x1; x1 = x;
        u2 = u1; u1 = u;
        early[i] = u;
    }

    const auto join = [] (__m256d low, __m256d high) { return _mm512_insertf64x4 (_mm512_castpd256_pd512 (low), high, 1); };
    const auto low = [] (__m512d v) { return _mm512_castpd512_pd256 (v); };
    const auto high = [] (__m512d v) { return _mm512_extractf64x4_pd (v, 1); };
    // Before frame n: in1 = (x[n-1], u[n-lag-1]), in2 = (x[n-2], u[n-lag-2]),
    // out[j] = (u[n-1-j], y[n-lag-1-j]) (the high-pass half only for j < 2).
    __m512d in1 = join (x1, u1s), in2 = join (x2, u2s);
    __m512d out[lag];
    for (int j = 0; j < lag; ++j)
        out[j] = join (early[lag - 1 - j], j == 0 ? _mm256_loadu_pd (s.y1) : j == 1 ? _mm256_loadu_pd (s.y2) : zero);
    __m512d sum = join (zero, _mm256_loadu_pd (s.sum)); // the high-pass lanes' y * y

    // Frame n's shelf (x, already silenced where not finite) beside frame n - lag's high-pass.
    const auto step = [&] (__m256d x)
    {
        const __m512d input = join (x, low (out[lag - 1]));
        __m512d o = _mm512_add_pd (_mm512_mul_pd (c0, input), _mm512_mul_pd (c1, in1));
        o = _mm512_sub_pd (_mm512_add_pd (o, _mm512_mul_pd (c2, in2)), _mm512_mul_pd (c3, out[1]));
        o = _mm512_sub_pd (o, _mm512_mul_pd (c4, out[0]));
        sum = _mm512_add_pd (sum, _mm512_mul_pd (o, o));
        in2 = in1; in1 = input;
        for (int j = lag - 1; j > 0; --j)
            out[j] = out[j - 1];
        out[0] = o;
        return o;
    };

    const int bothCounted = countedFirst < countedSecond ? countedFirst : countedSecond;
    int i = lag;
    for (; i + 4 <= numFrames; i += 4) // frames i .. i + 3 are 0, 1, 2, 3 modulo 4
    {
        __m128 f0 = _mm_loadu_ps (in[0] + i), f1 = _mm_loadu_ps (in[1] + i);
        __m128 f2 = _mm_loadu_ps (in[2] + i), f3 = _mm_loadu_ps (in[3] + i);
        _MM_TRANSPOSE4_PS (f0, f1, f2, f3); // f0: frame i of the four channels, f1: frame i + 1, ...
        const __m256d f[4] { sanitise (_mm256_cvtps_pd (f0)), sanitise (_mm256_cvtps_pd (f1)),
                             sanitise (_mm256_cvtps_pd (f2)), sanitise (_mm256_cvtps_pd (f3)) };
        const bool allCounted = i + 4 <= bothCounted;
        for (int j = 0; j < 4; ++j)
        {
            step (f[j]);
            count (f[j], j, allCounted ? all : countedAt (i + j));
        }
    }
    for (; i < numFrames; ++i)
        step (frameIn (i));

    // The last `lag` frames' high-pass, and the state as the baseline leaves it.
    _mm256_storeu_pd (s.x1, low (in1));
    _mm256_storeu_pd (s.x2, low (in2));
    _mm256_storeu_pd (s.u1, low (out[0]));
    _mm256_storeu_pd (s.u2, low (out[1]));
    __m512d last = _mm512_setzero_pd(), beforeLast = last;
    for (int j = 0; j < lag; ++j)
    {
        beforeLast = last;
        last = step (zero);
    }
    _mm256_storeu_pd (s.y1, high (last));
    _mm256_storeu_pd (s.y2, high (beforeLast));
    _mm256_storeu_pd (s.sum, high (sum));
    _mm256_storeu_pd (s.peak, peak);
    for (int j = 0; j < 4; ++j)
        _mm256_storeu_pd (s.squares[j], squares[j]);
}

} // namespace render::detail
