#pragma once

#include "RampAdditions.h"

#include <cstdint>

namespace cp::ramp
{

/** The processor's mix and output stage while both ramps add their steps, sixteen samples at a
    time on CPUs with AVX-512F (eight with AVX2: mixRamped8 below): each vector's mix values m
    and output gains g are the ramps' checked lanes (RampAdditions.h), and the same registers
    then mix every channel, y = (m >= 1 ? wet : m <= 0 ? dry : (wet - dry) * m + dry) * g,
    with no arrays between.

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

/** mixRamped16 eight samples at a time, for CPUs with AVX2 but not AVX-512F. Without FMA in
    this target nothing can be fused, so the plain operations are the scalar loop's. */
__attribute__ ((target ("avx2"))) inline int mixRamped8 (float* const* wet, const float* const* dry, int numChannels,
                                                        int numSamples, float& mixValue, float mixStep,
                                                        float& gainValue, float gainStep, std::uint32_t& peakBits) noexcept
{
    const float mixQ = (mixValue + mixStep) - mixValue, gainQ = (gainValue + gainStep) - gainValue;

    if (numSamples < 8 || ! detail::guessable (mixValue, mixQ) || ! detail::guessable (gainValue, gainQ))
        return 0;

    const __m256 mixBase = _mm256_set1_ps (mixValue), mixInc = _mm256_set1_ps (mixQ), mixS = _mm256_set1_ps (mixStep);
    const __m256 gainBase = _mm256_set1_ps (gainValue), gainInc = _mm256_set1_ps (gainQ), gainS = _mm256_set1_ps (gainStep);
    const __m256 one = _mm256_set1_ps (1.0f), zero = _mm256_setzero_ps(), lanes = _mm256_set1_ps (8.0f);
    const __m256i magnitude = _mm256_set1_epi32 (0x7fffffff), lastLane = _mm256_set1_epi32 (7);
    __m256 n = _mm256_setr_ps (0, 1, 2, 3, 4, 5, 6, 7);
    __m256i peak = _mm256_setzero_si256();
    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
    {
        const __m256 nNext = _mm256_add_ps (n, one);
        const __m256 m = _mm256_add_ps (_mm256_add_ps (mixBase, _mm256_mul_ps (n, mixInc)), mixS);
        const __m256 mNextGuess = _mm256_add_ps (mixBase, _mm256_mul_ps (nNext, mixInc));
        const __m256 g = _mm256_add_ps (_mm256_add_ps (gainBase, _mm256_mul_ps (n, gainInc)), gainS);
        const __m256 gNextGuess = _mm256_add_ps (gainBase, _mm256_mul_ps (nNext, gainInc));

        const __m256i same = _mm256_and_si256 (_mm256_cmpeq_epi32 (_mm256_castps_si256 (m), _mm256_castps_si256 (mNextGuess)),
                                               _mm256_cmpeq_epi32 (_mm256_castps_si256 (g), _mm256_castps_si256 (gNextGuess)));
        if (_mm256_movemask_ps (_mm256_castsi256_ps (same)) != 0xff)
            break;

        const __m256 wetOnly = _mm256_cmp_ps (m, one, _CMP_GE_OQ);
        const __m256 dryOnly = _mm256_cmp_ps (m, zero, _CMP_LE_OQ);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const __m256 w = _mm256_loadu_ps (wet[ch] + i), d = _mm256_loadu_ps (dry[ch] + i);
            const __m256 blend = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (w, d), m), d);
            const __m256 picked = _mm256_blendv_ps (_mm256_blendv_ps (blend, d, dryOnly), w, wetOnly);
            const __m256 y = _mm256_mul_ps (picked, g);
            _mm256_storeu_ps (wet[ch] + i, y);
            peak = _mm256_max_epu32 (peak, _mm256_and_si256 (_mm256_castps_si256 (y), magnitude));
        }

        mixValue = _mm256_cvtss_f32 (_mm256_permutevar8x32_ps (m, lastLane));
        gainValue = _mm256_cvtss_f32 (_mm256_permutevar8x32_ps (g, lastLane));
        n = _mm256_add_ps (n, lanes);
    }

    __m128i p = _mm_max_epu32 (_mm256_castsi256_si128 (peak), _mm256_extracti128_si256 (peak, 1));
    p = _mm_max_epu32 (p, _mm_shuffle_epi32 (p, _MM_SHUFFLE (1, 0, 3, 2)));
    p = _mm_max_epu32 (p, _mm_shuffle_epi32 (p, _MM_SHUFFLE (2, 3, 0, 1)));
    const auto blockPeak = (std::uint32_t) _mm_cvtsi128_si32 (p);
    peakBits = blockPeak > peakBits ? blockPeak : peakBits;
    return i;
}

/** The CPU's mixRamped kernel: how many samples of the stage it did (see mixRamped16). */
inline int mixRamped (float* const* wet, const float* const* dry, int numChannels, int numSamples, float& mixValue,
                      float mixStep, float& gainValue, float gainStep, std::uint32_t& peakBits) noexcept
{
    switch (detail::cpuLanes)
    {
        case detail::Lanes::sixteen: return mixRamped16 (wet, dry, numChannels, numSamples, mixValue, mixStep, gainValue, gainStep, peakBits);
        case detail::Lanes::eight:   return mixRamped8 (wet, dry, numChannels, numSamples, mixValue, mixStep, gainValue, gainStep, peakBits);
        case detail::Lanes::four:    break;
    }
    return 0;
}

/** Whether mixRamped can do anything on this CPU. */
inline bool canMixRamped() noexcept { return detail::cpuLanes == detail::Lanes::sixteen || detail::cpuLanes == detail::Lanes::eight; }
#else
inline bool canMixRamped() noexcept { return false; }
inline int mixRamped (float* const*, const float* const*, int, int, float&, float, float&, float, std::uint32_t&) noexcept { return 0; }
#endif

} // namespace cp::ramp
