#include "loudness/TruePeakMeter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace render
{
// ITU-R BS.1770-4, Annex 2: the four phases of the 4x interpolation filter.
const float TruePeakMeter::phases[4][taps] {
    {  0.0017089843750f,  0.0109863281250f, -0.0196533203125f,  0.0332031250000f, -0.0594482421875f,  0.1373291015625f,
       0.9721679687500f, -0.1022949218750f,  0.0476074218750f, -0.0266113281250f,  0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f,  0.0292968750000f, -0.0517578125000f,  0.0891113281250f, -0.1665039062500f,  0.4650878906250f,
       0.7797851562500f, -0.2003173828125f,  0.1015625000000f, -0.0582275390625f,  0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f,  0.0330810546875f, -0.0582275390625f,  0.1015625000000f, -0.2003173828125f,  0.7797851562500f,
       0.4650878906250f, -0.1665039062500f,  0.0891113281250f, -0.0517578125000f,  0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f,  0.0148925781250f, -0.0266113281250f,  0.0476074218750f, -0.1022949218750f,  0.9721679687500f,
       0.1373291015625f, -0.0594482421875f,  0.0332031250000f, -0.0196533203125f,  0.0109863281250f,  0.0017089843750f },
};

namespace
{
    // Largest magnitude of x[0 .. n). Maxima are exact in any order, so four lanes at a time
    // give the same result as one sample at a time.
    float largestMagnitude (const float* x, int n)
    {
        int i = 0;
        float largest = 0.0f;
       #if defined(__SSE2__)
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 m = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4)
            m = _mm_max_ps (m, _mm_and_ps (_mm_loadu_ps (x + i), magnitude));
        m = _mm_max_ps (m, _mm_movehl_ps (m, m));
        m = _mm_max_ss (m, _mm_shuffle_ps (m, m, 1));
        largest = _mm_cvtss_f32 (m);
       #endif
        for (; i < n; ++i)
            largest = std::max (largest, std::abs (x[i]));
        return largest;
    }

    // Non-finite samples are silenced, as the processor does; finite ones are copied as they are.
    void copyFinite (const float* in, float* out, int n)
    {
        int i = 0;
       #if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_loadu_ps (in + i);
            // v - v is 0 only for finite v.
            _mm_storeu_ps (out + i, _mm_and_ps (v, _mm_cmpeq_ps (_mm_sub_ps (v, v), zero)));
        }
       #endif
        for (; i < n; ++i)
            out[i] = std::isfinite (in[i]) ? in[i] : 0.0f;
    }

    // The largest gain any phase can give: the sum of its coefficients' magnitudes.
    float largestGain()
    {
        float largest = 0.0f;
        for (const auto& phase : TruePeakMeter::phases)
        {
            float sum = 0.0f;
            for (const auto c : phase)
                sum += std::abs (c);
            largest = std::max (largest, sum);
        }
        return largest;
    }
}

TruePeakMeter::TruePeakMeter (int numChannels, bool passOverQuietStretches)
    : passOver (passOverQuietStretches), history ((size_t) numChannels)
{
    for (auto& h : history)
        h.fill (0.0f);
}

void TruePeakMeter::add (const float* const* channels, int numFrames)
{
    constexpr int past = taps - 1;
    // A margin over the bound, so float rounding in the filter can never make a passed-over
    // stretch the one that would have set the peak.
    static const float bound = largestGain() * 1.0001f;

    scratch.resize ((size_t) (past + numFrames));

    for (size_t ch = 0; ch < history.size(); ++ch)
    {
        auto& h = history[ch];
        const float* in = channels[ch];
        float* x = scratch.data();

        std::copy (h.begin(), h.end(), x);

        copyFinite (in, x + past, numFrames);

        for (int b = 0; b < numFrames; b += block)
        {
            const int n = std::min (block, numFrames - b);

            // Every sample any output of this stretch depends on: the new ones and the `past` before them.
            const float newest = largestMagnitude (x + past + b, n);
            const float largest = std::max (largestMagnitude (x + b, past), newest);

            // The samples themselves count too (the filter does not pass through them exactly).
            truePeak = std::max (truePeak, newest);

            if (passOver && largest * bound <= truePeak)
                continue;

            interpolate (x + b, n);
        }

        for (int i = 0; i < past; ++i)
            h[(size_t) i] = x[numFrames + i];
    }
}

// x[0 .. taps - 2] are the samples before the n (at most `block`) new ones that follow.
// One phase at a time over the whole stretch, so the loops run along the samples and the
// compiler can vectorise them; each output sums its taps in the same order as a direct form.
void TruePeakMeter::interpolate (const float* x, int numFrames)
{
    float largest[block] {};

    for (const auto& phase : phases)
    {
        float y[block] {};

        for (int k = 0; k < taps; ++k)
        {
            const float c = phase[k];
            const float* s = x + (taps - 1 - k);

            for (int i = 0; i < numFrames; ++i)
                y[i] += c * s[i];
        }

        for (int i = 0; i < numFrames; ++i)
        {
            const float a = std::abs (y[i]);
            largest[i] = a > largest[i] ? a : largest[i];
        }
    }

    float peak = truePeak;
    for (int i = 0; i < numFrames; ++i)
        peak = std::max (peak, largest[i]);

    truePeak = peak;
}

} // namespace render
