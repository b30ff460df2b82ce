#pragma once

#include "RampAdditions.h"

#include <cstdint>

namespace cp::ramp
{

/** The processor's mix and output stage while both ramps add their steps, sixteen samples at a
    time on CPUs with AVX-512F: each vector's mix values m and output gains g are the ramps'
    checked lanes (RampAdditions.h), and the same registers then mix every channel,
    y = (m >= 1 ? wet : m <= 0 ? dry : (wet - dry) * m + dry) * g, with no arrays between.

    Runs whole vectors of `numSamples` while both ramps' guesses hold and returns how many
    samples it did (a multiple of 16, perhaps 0); the caller does the rest its usual way from
    there. mixValue and gainValue are the ramps' values before the first sample and are left
    at the value of the last sample done; peakBits is raised to the largest magnitude (as bits)
    of the samples written. The mix formula uses the rounding-mode forms of the operations:
    builtins the compiler cannot fuse into multiply-adds, so the products and sums are the
    scalar loop's own. */
#if KDV_RAMP_LANES
__attribute__ ((target ("avx512f"))) inline int mixRamped16 (float* const* wet, const float* const* dry, int numChannels,
                                                            int numSamples, float& mixValue, float mixStep,
                                                            float& gainValue, float gainStep, std::uint32_t& peakBits) noexcept
{
    constexpr int current = _MM_FROUND_CUR_DIRECTION;
    const float mixQ = (mixValue + mixStep) - mixValue, gainQ = (gainValue + gainStep) - gainValue;

    if (numSamples < 16 || ! detail::guessable (mixValue, mixQ) || ! detail::guessable (gainValue, gainQ))
        return 0;

    const __m512 mixBase = _mm512_set1_ps (mixValue), mixInc = _mm512_set1_ps (mixQ), mixS = _mm512_set1_ps (mixStep);
    const __m512 gainBase = _mm512_set1_ps (gainValue), gainInc = _mm512_set1_ps (gainQ), gainS = _mm512_set1_ps (gainStep);
    const __m512 one = _mm512_set1_ps (1.0f), zero = _mm512_setzero_ps(), lanes = _mm512_set1_ps (16.0f);
    const __m512i magnitude = _mm512_set1_epi32 (0x7fffffff), lastLane = _mm512_set1_epi32 (15);
    __m512 n = _mm512_setr_ps (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m512i peak = _mm512_setzero_si512();
    int i = 0;

    for (; i + 16 <= numSamples; i += 16)
    {
        const __m512 nNext = _mm512_add_ps (n, one);
        const __m512 m = _mm512_add_ps (_mm512_fmadd_ps (n, mixInc, mixBase), mixS);
        const __m512 mNextGuess = _mm512_fmadd_ps (nNext, mixInc, mixBase);
        const __m512 g = _mm512_add_ps (_mm512_fmadd_ps (n, gainInc, gainBase), gainS);
        const __m512 gNextGuess = _mm512_fmadd_ps (nNext, gainInc, gainBase);

        // All lanes true, or stop before this vector: the caller's own path takes it from here.
        if (_mm512_cmpneq_epi32_mask (_mm512_castps_si512 (m), _mm512_castps_si512 (mNextGuess))
            | _mm512_cmpneq_epi32_mask (_mm512_castps_si512 (g), _mm512_castps_si512 (gNextGuess)))
            break;

        const __mmask16 wetOnly = _mm512_cmp_ps_mask (m, one, _CMP_GE_OQ);
        const __mmask16 dryOnly = _mm512_cmp_ps_mask (m, zero, _CMP_LE_OQ);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const __m512 w = _mm512_loadu_ps (wet[ch] + i), d = _mm512_loadu_ps (dry[ch] + i);
            const __m512 blend = _mm512_add_round_ps (_mm512_mul_round_ps (_mm512_sub_round_ps (w, d, current), m, current), d, current);
            const __m512 picked = _mm512_mask_blend_ps (wetOnly, _mm512_mask_blend_ps (dryOnly, blend, d), w);
            const __m512 y = _mm512_mul_round_ps (picked, g, current);
            _mm512_storeu_ps (wet[ch] + i, y);
            peak = _mm512_max_epu32 (peak, _mm512_and_si512 (_mm512_castps_si512 (y), magnitude));
        }

        mixValue = _mm512_cvtss_f32 (_mm512_permutexvar_ps (lastLane, m));
        gainValue = _mm512_cvtss_f32 (_mm512_permutexvar_ps (lastLane, g));
        n = _mm512_add_ps (n, lanes);
    }

    const auto blockPeak = (std::uint32_t) _mm512_reduce_max_epu32 (peak);
    peakBits = blockPeak > peakBits ? blockPeak : peakBits;
    return i;
}

/** Whether mixRamped16 can run here. */
inline bool canMixRamped16() noexcept { return detail::cpuLanes == detail::Lanes::sixteen; }
#else
inline bool canMixRamped16() noexcept { return false; }
inline int mixRamped16 (float* const*, const float* const*, int, int, float&, float, float&, float, std::uint32_t&) noexcept { return 0; }
#endif

} // namespace cp::ramp
