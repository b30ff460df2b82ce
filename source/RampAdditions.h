#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
 #include <immintrin.h>
 #define KDV_RAMP_LANES 1
#else
 #define KDV_RAMP_LANES 0
#endif

namespace cp::ramp
{

/** out[k] = (x += step) for k in [0, count): a serial chain of float additions, each rounded,
    with the same bits as that loop, but many samples at a time. Returns the last value.

    Why lanes can do it: inside one binade the floats are the multiples of one ulp, so every
    rounded step adds the same amount q there (unless the step's remainder is a tie), and the
    chain's k-th value is x + k*q, which needs no previous value. Rather than prove each case
    (binade ends, ties, steps that round to nothing, zeros, denormals, flush-to-zero), a lane
    computes its guess a_k = x + k*q and the next value from it, z_k = a_k + step, the very
    addition the serial loop does; where z_k equals the next lane's guess bit for bit, a_{k+1}
    is by induction the serial value. The first lane where they differ still holds a true
    value (its guess was checked by the lane before); the run restarts there with the q of
    the new place. So the bits never depend on how good the guess is, only the speed does. */
inline float addSerially (float* out, int count, float x, float step) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = x += step;
    return x;
}

namespace detail
{
    inline std::uint32_t bitsOf (float x) noexcept
    {
        std::uint32_t u;
        std::memcpy (&u, &x, sizeof u);
        return u;
    }

    // A run's guesses need lane 0's guess x + 0*q to be x itself (not so for -0 or a
    // non-finite q) and values far from overflow; anything else runs serially.
    inline bool guessable (float x, float q) noexcept
    {
        return bitsOf (x + 0.0f * q) == bitsOf (x) && x > -1.0e30f && x < 1.0e30f && q > -1.0e30f && q < 1.0e30f;
    }

   #if KDV_RAMP_LANES
    // Each kernel writes checked values from out[0] on, lanes at a time, and returns how many
    // are the serial ones: all whole vectors of `count`, or up to and with the first lane
    // whose successor's guess failed; `last` is the last of them, taken from the register (a
    // scalar load of one lane of a vector just stored stalls store-to-load forwarding). The
    // lane index n counts in floats (exact below 2^24). A lane's guess and the lane before's
    // guess of it must be the same computation: explicit fused multiply-adds on AVX-512 (its
    // compilers would contract there at will), plain products where there is no FMA at all.

    __attribute__ ((target ("avx512f"))) inline int addChecked16 (float* out, int count, float x, float step, float q, float& last) noexcept
    {
        const __m512 base = _mm512_set1_ps (x), inc = _mm512_set1_ps (q), s = _mm512_set1_ps (step);
        const __m512 one = _mm512_set1_ps (1.0f), lanes = _mm512_set1_ps (16.0f);
        __m512 n = _mm512_setr_ps (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        int i = 0;

        for (; i + 16 <= count; i += 16)
        {
            const __m512 guess = _mm512_fmadd_ps (n, inc, base);
            const __m512 nextGuess = _mm512_fmadd_ps (_mm512_add_ps (n, one), inc, base);
            const __m512 next = _mm512_add_ps (guess, s);
            _mm512_storeu_ps (out + i, next);

            if (const auto failed = (unsigned) _mm512_cmpneq_epi32_mask (_mm512_castps_si512 (next), _mm512_castps_si512 (nextGuess)))
            {
                const int lane = __builtin_ctz (failed);
                last = _mm512_cvtss_f32 (_mm512_permutexvar_ps (_mm512_set1_epi32 (lane), next));
                return i + lane + 1;
            }

            last = _mm512_cvtss_f32 (_mm512_permutexvar_ps (_mm512_set1_epi32 (15), next));
            n = _mm512_add_ps (n, lanes);
        }

        return i;
    }

    __attribute__ ((target ("avx2"))) inline int addChecked8 (float* out, int count, float x, float step, float q, float& last) noexcept
    {
        const __m256 base = _mm256_set1_ps (x), inc = _mm256_set1_ps (q), s = _mm256_set1_ps (step);
        const __m256 one = _mm256_set1_ps (1.0f), lanes = _mm256_set1_ps (8.0f);
        __m256 n = _mm256_setr_ps (0, 1, 2, 3, 4, 5, 6, 7);
        int i = 0;

        for (; i + 8 <= count; i += 8)
        {
            const __m256 guess = _mm256_add_ps (base, _mm256_mul_ps (n, inc));
            const __m256 nextGuess = _mm256_add_ps (base, _mm256_mul_ps (_mm256_add_ps (n, one), inc));
            const __m256 next = _mm256_add_ps (guess, s);
            _mm256_storeu_ps (out + i, next);

            const __m256i same = _mm256_cmpeq_epi32 (_mm256_castps_si256 (next), _mm256_castps_si256 (nextGuess));
            if (const auto failed = ~(unsigned) _mm256_movemask_ps (_mm256_castsi256_ps (same)) & 0xffu)
            {
                const int lane = __builtin_ctz (failed);
                last = _mm256_cvtss_f32 (_mm256_permutevar8x32_ps (next, _mm256_set1_epi32 (lane)));
                return i + lane + 1;
            }

            last = _mm256_cvtss_f32 (_mm256_permutevar8x32_ps (next, _mm256_set1_epi32 (7)));
            n = _mm256_add_ps (n, lanes);
        }

        return i;
    }

    inline int addChecked4 (float* out, int count, float x, float step, float q, float& last) noexcept
    {
        const __m128 base = _mm_set1_ps (x), inc = _mm_set1_ps (q), s = _mm_set1_ps (step);
        const __m128 one = _mm_set1_ps (1.0f), lanes = _mm_set1_ps (4.0f);
        __m128 n = _mm_setr_ps (0, 1, 2, 3);
        int i = 0;

        for (; i + 4 <= count; i += 4)
        {
            const __m128 guess = _mm_add_ps (base, _mm_mul_ps (n, inc));
            const __m128 nextGuess = _mm_add_ps (base, _mm_mul_ps (_mm_add_ps (n, one), inc));
            const __m128 next = _mm_add_ps (guess, s);
            _mm_storeu_ps (out + i, next);

            const __m128i same = _mm_cmpeq_epi32 (_mm_castps_si128 (next), _mm_castps_si128 (nextGuess));
            if (const auto failed = ~(unsigned) _mm_movemask_ps (_mm_castsi128_ps (same)) & 0xfu)
            {
                const int lane = __builtin_ctz (failed);
                last = out[i + lane]; // rare: the store's stall does not matter here
                return i + lane + 1;
            }

            last = _mm_cvtss_f32 (_mm_shuffle_ps (next, next, _MM_SHUFFLE (3, 3, 3, 3)));
            n = _mm_add_ps (n, lanes);
        }

        return i;
    }

    enum class Lanes { four = 4, eight = 8, sixteen = 16 };

    inline Lanes widestLanes() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx512f") ? Lanes::sixteen
             : __builtin_cpu_supports ("avx2")    ? Lanes::eight
                                                  : Lanes::four;
    }

    // Chosen once, when the library loads (never on the audio thread).
    inline const Lanes cpuLanes = widestLanes();

    inline int addChecked (Lanes lanes, float* out, int count, float x, float step, float q, float& last) noexcept
    {
        switch (lanes)
        {
            case Lanes::sixteen: return addChecked16 (out, count, x, step, q, last);
            case Lanes::eight:   return addChecked8 (out, count, x, step, q, last);
            case Lanes::four:    break;
        }
        return addChecked4 (out, count, x, step, q, last);
    }
   #endif
} // namespace detail

#if KDV_RAMP_LANES
/** addSerially's values computed `lanes` at a time (the CPU's widest by default). */
inline float addInLanes (float* out, int count, float x, float step,
                         detail::Lanes lanes = detail::cpuLanes) noexcept
{
    // Four unless told more: a use before cpuLanes is initialised (another library's static
    // initialiser) finds it zero, and takes the four lanes every x86-64 CPU has.
    const int width = lanes == detail::Lanes::sixteen ? 16 : lanes == detail::Lanes::eight ? 8 : 4;
    // Guesses index lanes with floats, exact up to 2^24; a run is restarted well before.
    constexpr int longestRun = 1 << 16;
    int i = 0;

    while (count - i >= width)
    {
        // The first step's rounded increment: the q of every step while x stays in its binade.
        const float q = (x + step) - x;
        int done = 0;

        if (detail::guessable (x, q))
        {
            const int run = count - i < longestRun ? count - i : longestRun;
            done = detail::addChecked (lanes, out + i, run, x, step, q, x);
            i += done;

            if (done == run - run % width)
                continue; // every whole vector held: only a partial one (or a restart) is left
        }

        // A binade's end, a tie, or values the guesses cannot start from: a vector's worth of
        // serial steps carries x past it before the lanes try again.
        const int serial = count - i < width ? count - i : width;
        x = addSerially (out + i, serial, x, step);
        i += serial;
    }

    return addSerially (out + i, count - i, x, step);
}
#else
inline float addInLanes (float* out, int count, float x, float step) noexcept
{
    return addSerially (out, count, x, step);
}
#endif

} // namespace cp::ramp
