/*
 * Turns float audio, in place, into the values a file of the given bit depth gives back, keeps the
 * full 32-bit integers per channel, and counts the samples beyond full scale. With a depth of 0 it
 * only counts and leaves the audio as it was. Each channel passes through up to three loops, eight
 * lanes, four lanes and one sample at a time, each starting at the frame where the one before
 * stopped. All have to give identical results, so a change to one belongs in the others too.
 */
#include "output/FileSamples.h"

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 // Depends on the processor family, not on the build's instruction flags: the function that uses
 // AVX2 carries its own target attribute, and the constructor asks the CPU at run time.
 #define KDV_FILE_SAMPLES_AVX2 1
#endif

#include <cmath>
#include <limits>

namespace render
{

// The integer buffers hold maxFrames each, and convert() does not check against that, so no call
// may bring more frames or channels than given here. With a depth of 0 there are no buffers at
// all.
FileSamples::FileSamples (int numChannels, int maxFrames, int bitsPerSample, bool wideLanes)
    : bits (bitsPerSample),
     #if KDV_FILE_SAMPLES_AVX2
      eightLanes (wideLanes && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("popcnt")),
     #else
      eightLanes (wideLanes && false),
     #endif
      channels (bitsPerSample > 0 ? (size_t) numChannels : 0, std::vector<int> ((size_t) maxFrames))
{
    for (auto& c : channels)
        pointers.push_back (c.data());
    // A null entry ends the list; with a depth of 0 it is the only one. The pointers before it
    // hold only while the vectors keep their size.
    pointers.push_back (nullptr);
}

namespace
{
    // As juce::AudioFormatWriter turns a float into a 32-bit integer (non-finite samples,
    // which the processor silences, become 0).
    int fullScaleInteger (float x) noexcept
    {
        // Double, because a float cannot hold 2147483647 and would round it up to 2147483648. Half
        // scale gives 1073741823.5, which rounds to the even 1073741824.
        const double v = x;
        // The lower end is set apart because scaling -1 would give -2147483647, one short of the
        // minimum. Infinities stop at these two comparisons; NaN fails both and needs its own test
        // before the rounding.
        if (v <= -1.0)     return std::numeric_limits<int>::min();
        if (v >= 1.0)      return std::numeric_limits<int>::max();
        if (std::isnan (v)) return 0;
        return juce::roundToInt (std::numeric_limits<int>::max() * v);
    }

   #if KDV_FILE_SAMPLES_AVX2
    // The four-lane loop below, eight lanes wide: each lane's operations are the same, so are
    // the integers, the floats and the count. Returns the frames done (a multiple of 8).
    __attribute__ ((target ("avx2,popcnt"))) int convertEight (float* x, int* out, int numFrames, int shift, float step,
                                                                juce::int64& over) noexcept
    {
        const __m256 one = _mm256_set1_ps (1.0f), minusOne = _mm256_set1_ps (-1.0f);
        const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const __m256 infinity = _mm256_set1_ps (std::numeric_limits<float>::infinity());
        const __m256d scale = _mm256_set1_pd ((double) std::numeric_limits<int>::max());
        // The integer limits travel as float bit patterns so that the blends below can select
        // them; no float arithmetic is done on them.
        const __m256 largest = _mm256_castsi256_ps (_mm256_set1_epi32 (std::numeric_limits<int>::max()));
        const __m256 smallest = _mm256_castsi256_ps (_mm256_set1_epi32 (std::numeric_limits<int>::min()));
        const __m128i shiftCount = _mm_cvtsi32_si128 (shift);
        const __m256 stepSize = _mm256_set1_ps (step);

        int i = 0;
        for (; i + 8 <= numFrames; i += 8)
        {
            const __m256 f = _mm256_loadu_ps (x + i);
            const __m256 a = _mm256_and_ps (f, magnitude);
            // Ordered comparisons are false for NaN, and the second one excludes infinity. Of 1.5,
            // -2, 1, infinity and NaN, the first two count; exactly 1 does not.
            over += __builtin_popcount ((unsigned) _mm256_movemask_ps (_mm256_and_ps (_mm256_cmp_ps (a, one, _CMP_GT_OQ),
                                                                                      _mm256_cmp_ps (a, infinity, _CMP_LT_OQ))));
            if (out == nullptr)
                continue;

            // Eight floats widen to two sets of four doubles. A product out of the integer range,
            // or NaN, converts to the smallest integer, so 1.5 is wrong until the blends below
            // replace it.
            const __m128i low = _mm256_cvtpd_epi32 (_mm256_mul_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (f)), scale));
            const __m128i high = _mm256_cvtpd_epi32 (_mm256_mul_pd (_mm256_cvtps_pd (_mm256_extractf128_ps (f, 1)), scale));
            __m256 full = _mm256_castsi256_ps (_mm256_inserti128_si256 (_mm256_castsi128_si256 (low), high, 1));
            full = _mm256_blendv_ps (full, largest, _mm256_cmp_ps (f, one, _CMP_GE_OQ));
            full = _mm256_blendv_ps (full, smallest, _mm256_cmp_ps (f, minusOne, _CMP_LE_OQ));
            full = _mm256_and_ps (full, _mm256_cmp_ps (f, f, _CMP_ORD_Q)); // NaN: 0

            const __m256i integers = _mm256_castps_si256 (full);
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + i), integers);
            // The integers stored above keep all 32 bits; only the float is cut to the file's
            // depth. At 24 bits the shift is 8 and the step 2^-23, so 1.0 becomes 8388607 steps,
            // just under 1. The shift rounds down, so an integer of -1 becomes a whole step below
            // zero.
            _mm256_storeu_ps (x + i, _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_sra_epi32 (integers, shiftCount)), stepSize));
        }
        return i;
    }
   #endif
}

// The count in `over` is added to, not reset, so it runs on across channels and calls.
void FileSamples::convert (juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        float* x = audio.getWritePointer (ch, start);
        int* out = bits > 0 ? channels[(size_t) ch].data() : nullptr;
        // The WAV writer keeps the integers' top `bits` bits.
        const int shift = 32 - bits;
        // The value of one step: 2^-15 at 16 bits. At a depth of 0 the shift would be 32, but each
        // loop skips to the next samples before using shift or step.
        const float step = std::ldexp (1.0f, 1 - bits);
        int i = 0;

       #if KDV_FILE_SAMPLES_AVX2
        if (eightLanes)
            i = convertEight (x, out, numFrames, shift, step, over);
       #endif

       #if defined(__SSE2__)
        // Four at a time, each step as the scalar one below does it: the same integers (the
        // conversion rounds to nearest even, as roundToInt's does) and the same floats.
        const __m128 one = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
        const __m128d scale = _mm_set1_pd ((double) std::numeric_limits<int>::max());
        const __m128i largest = _mm_set1_epi32 (std::numeric_limits<int>::max());
        const __m128i smallest = _mm_set1_epi32 (std::numeric_limits<int>::min());
        const __m128i shiftCount = _mm_cvtsi32_si128 (shift);
        const __m128 stepSize = _mm_set1_ps (step);

        // With 15 frames, the eight-lane loop takes 8, this one 4 and the scalar loop 3; without
        // the eight lanes, this one takes 12.
        for (; i + 4 <= numFrames; i += 4)
        {
            const __m128 f = _mm_loadu_ps (x + i);
            const __m128 a = _mm_and_ps (f, magnitude);
            // Lanes set in a 4-bit mask, from a table: the baseline build has no popcnt instruction,
            // and the library call it falls back to cost more than the rest of this loop.
            static constexpr unsigned char lanesSet[16] { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };
            // If lanes 0 and 2 are over, the mask is 5 and the table gives 2.
            over += lanesSet[_mm_movemask_ps (_mm_and_ps (_mm_cmpgt_ps (a, one), _mm_cmplt_ps (a, infinity)))];
            if (out == nullptr)
                continue;

            // The conversion widens only the two lower floats, so the upper pair is moved down for
            // the second half, and the two results are joined again below.
            const __m128i low = _mm_cvtpd_epi32 (_mm_mul_pd (_mm_cvtps_pd (f), scale));
            const __m128i high = _mm_cvtpd_epi32 (_mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (f, f)), scale));
            __m128i full = _mm_unpacklo_epi64 (low, high);
            const __m128i atTop = _mm_castps_si128 (_mm_cmpge_ps (f, one));
            const __m128i atBottom = _mm_castps_si128 (_mm_cmple_ps (f, minusOne));
            // Selects by masks, as SSE2 has no blend: where a lane is at or above 1, its converted
            // value is cleared and the largest integer put in.
            full = _mm_or_si128 (_mm_andnot_si128 (atTop, full), _mm_and_si128 (atTop, largest));
            full = _mm_or_si128 (_mm_andnot_si128 (atBottom, full), _mm_and_si128 (atBottom, smallest));
            full = _mm_and_si128 (full, _mm_castps_si128 (_mm_cmpord_ps (f, f))); // NaN: 0

            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), full);
            _mm_storeu_ps (x + i, _mm_mul_ps (_mm_cvtepi32_ps (_mm_sra_epi32 (full, shiftCount)), stepSize));
        }
       #endif

        // Takes the up to three frames left over, or the whole channel where the build has no
        // SSE2.
        for (; i < numFrames; ++i)
        {
            if (std::isfinite (x[i]) && std::abs (x[i]) > 1.0f)
                ++over;
            if (out == nullptr)
                continue;

            const int full = fullScaleInteger (x[i]);
            out[i] = full;
            x[i] = (float) (full >> shift) * step;
        }
    }
}

} // namespace render
