// Built with -mavx (and no FMA): see KWeightedPairKernel.h.

#include "loudness/KWeightedPairKernel.h"

#include <immintrin.h>

namespace render::detail
{

void filterPairAvx (PairFilterState& s, const PairFilterCoefficients& k, const PairFilterCoefficients& q, const float* const* in,
                    int numFrames, int countedFirst, int countedSecond) noexcept
{
    // Lanes 0 and 1 take the first meter's coefficients, 2 and 3 the second's.
    const auto lanes = [] (double first, double second) { return _mm256_setr_pd (first, first, second, second); };
    const __m256d b0 = lanes (k.b0, q.b0), b1 = lanes (k.b1, q.b1), b2 = lanes (k.b2, q.b2);
    const __m256d a1 = lanes (k.a1, q.a1), a2 = lanes (k.a2, q.a2);
    const __m256d h1 = lanes (k.h1, q.h1), h2 = lanes (k.h2, q.h2), two = _mm256_set1_pd (2.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffff));
    const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));

    __m256d x1 = _mm256_loadu_pd (s.x1), x2 = _mm256_loadu_pd (s.x2);
    __m256d u1 = _mm256_loadu_pd (s.u1), u2 = _mm256_loadu_pd (s.u2);
    __m256d y1 = _mm256_loadu_pd (s.y1), y2 = _mm256_loadu_pd (s.y2);
    __m256d sum = _mm256_loadu_pd (s.sum), peak = _mm256_loadu_pd (s.peak);
    __m256d squares[4];
    for (int j = 0; j < 4; ++j)
        squares[j] = _mm256_loadu_pd (s.squares[j]);

    // `counted` selects the lanes whose levels take this frame.
    const auto step = [&] (__m256d x, int lane, __m256d counted)
    {
        // As the baseline: a non-finite sample is silence; x - x is 0 only for finite x.
        x = _mm256_and_pd (x, _mm256_cmp_pd (_mm256_sub_pd (x, x), zero, _CMP_EQ_OQ));
        __m256d u = _mm256_add_pd (_mm256_mul_pd (b0, x), _mm256_mul_pd (b1, x1));
        u = _mm256_sub_pd (_mm256_add_pd (u, _mm256_mul_pd (b2, x2)), _mm256_mul_pd (a2, u2));
        u = _mm256_sub_pd (u, _mm256_mul_pd (a1, u1));
        __m256d y = _mm256_add_pd (_mm256_sub_pd (u, _mm256_mul_pd (two, u1)), u2);
        y = _mm256_sub_pd (_mm256_sub_pd (y, _mm256_mul_pd (h2, y2)), _mm256_mul_pd (h1, y1));
        sum = _mm256_add_pd (sum, _mm256_mul_pd (y, y));
        // A frame left out adds +0 to a sum of squares and to a maximum of magnitudes: no change.
        const __m256d v = _mm256_and_pd (x, counted);
        squares[lane] = _mm256_add_pd (squares[lane], _mm256_mul_pd (v, v));
        peak = _mm256_max_pd (peak, _mm256_and_pd (v, magnitude));
        x2 = x1; x1 = x;
        u2 = u1; u1 = u;
        y2 = y1; y1 = y;
    };

    const int fourAtATime = countedFirst < countedSecond ? countedFirst : countedSecond;
    int i = 0;
    for (; i + 4 <= fourAtATime; i += 4)
    {
        __m128 f0 = _mm_loadu_ps (in[0] + i), f1 = _mm_loadu_ps (in[1] + i);
        __m128 f2 = _mm_loadu_ps (in[2] + i), f3 = _mm_loadu_ps (in[3] + i);
        _MM_TRANSPOSE4_PS (f0, f1, f2, f3); // f0: frame i of the four channels, f1: frame i + 1, ...
        step (_mm256_cvtps_pd (f0), 0, all);
        step (_mm256_cvtps_pd (f1), 1, all);
        step (_mm256_cvtps_pd (f2), 2, all);
        step (_mm256_cvtps_pd (f3), 3, all);
    }
    for (; i < numFrames; ++i)
    {
        const __m256d x = _mm256_set_pd ((double) in[3][i], (double) in[2][i], (double) in[1][i], (double) in[0][i]);
        const long long first = i < countedFirst ? -1 : 0, second = i < countedSecond ? -1 : 0;
        step (x, i & 3, _mm256_castsi256_pd (_mm256_set_epi64x (second, second, first, first)));
    }

    _mm256_storeu_pd (s.x1, x1); _mm256_storeu_pd (s.x2, x2);
    _mm256_storeu_pd (s.u1, u1); _mm256_storeu_pd (s.u2, u2);
    _mm256_storeu_pd (s.y1, y1); _mm256_storeu_pd (s.y2, y2);
    _mm256_storeu_pd (s.sum, sum); _mm256_storeu_pd (s.peak, peak);
    for (int j = 0; j < 4; ++j)
        _mm256_storeu_pd (s.squares[j], squares[j]);
}

} // namespace render::detail
