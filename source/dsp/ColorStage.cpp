#include "dsp/ColorStage.h"

#include "dsp/Shaping.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(_M_X64)
 #include <emmintrin.h>
 #define KDV_SSE2_STEREO 1
#else
 #define KDV_SSE2_STEREO 0
#endif

namespace dyn
{

namespace
{

// The down path's compensation and the DC filter, fused into one pass: each is a serial
// recursion, and in one loop the two (for both channels) overlap instead of running one after
// the other. Per sample the operations are those of the separate loops, in the same order.
// Warm writes the filtered signal, Tape the compensated one; Clean only keeps the states
// running.
template <int numChannels, bool compensate, int colour>
void compensateAndFilter (Oversampler::Compensation& compensation, Biquad& dc, const float* const* in,
                          float* const* out, int numSamples) noexcept
{
    // The states are kept in registers for the loop.
    Oversampler::Compensation thiran = compensation;
    Biquad filter = dc;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float w = in[ch][i];

            if constexpr (compensate)
                w = thiran.process (ch, w);

            const double h = filter.process (ch, static_cast<double> (w));

            if constexpr (colour == 1)
                out[ch][i] = static_cast<float> (h);
            else if constexpr (colour == 2)
                out[ch][i] = w;
        }
    }

    compensation = thiran;
    dc = filter;
}

#if KDV_SSE2_STEREO
// The same for two channels with the left and right states side by side in one register (the
// lanes do the scalar operations of compensateAndFilter<2, ...>, so the bits are the same).
template <bool compensate, int colour>
void compensateAndFilterStereo (Oversampler::Compensation& compensation, Biquad& dc, const float* const* in,
                                float* const* out, int numSamples) noexcept
{
    const __m128 alpha = _mm_set1_ps (compensation.alpha);
    __m128 thiranIn = _mm_setr_ps (compensation.in[0], compensation.in[1], 0.0f, 0.0f);
    __m128 thiranOut = _mm_setr_ps (compensation.out[0], compensation.out[1], 0.0f, 0.0f);

    const __m128d b0 = _mm_set1_pd (dc.b0), b1 = _mm_set1_pd (dc.b1), b2 = _mm_set1_pd (dc.b2);
    const __m128d a1 = _mm_set1_pd (dc.a1), a2 = _mm_set1_pd (dc.a2);
    __m128d s1 = _mm_loadu_pd (dc.s1), s2 = _mm_loadu_pd (dc.s2);

    const float* left = in[0];
    const float* right = in[1];

    for (int i = 0; i < numSamples; ++i)
    {
        __m128 w = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));

        if constexpr (compensate)
        {
            thiranOut = _mm_add_ps (thiranIn, _mm_mul_ps (alpha, _mm_sub_ps (w, thiranOut)));
            thiranIn = w;
            w = thiranOut;
        }

        const __m128d x = _mm_cvtps_pd (w);
        const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), s1);
        s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), s2);
        s2 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));

        if constexpr (colour == 1)
        {
            const __m128 h = _mm_cvtpd_ps (y);
            _mm_store_ss (out[0] + i, h);
            _mm_store_ss (out[1] + i, _mm_shuffle_ps (h, h, 1));
        }
        else if constexpr (colour == 2)
        {
            _mm_store_ss (out[0] + i, w);
            _mm_store_ss (out[1] + i, _mm_shuffle_ps (w, w, 1));
        }
    }

    if constexpr (compensate)
    {
        float lanes[4];
        _mm_storeu_ps (lanes, thiranIn);
        compensation.in[0] = lanes[0];
        compensation.in[1] = lanes[1];
        _mm_storeu_ps (lanes, thiranOut);
        compensation.out[0] = lanes[0];
        compensation.out[1] = lanes[1];
    }

    _mm_storeu_pd (dc.s1, s1);
    _mm_storeu_pd (dc.s2, s2);
}
#endif

template <int numChannels, bool compensate>
void compensateAndFilter (int colour, Oversampler::Compensation& compensation, Biquad& dc,
                          const float* const* in, float* const* out, int numSamples) noexcept
{
   #if KDV_SSE2_STEREO
    if constexpr (numChannels == 2)
    {
        if (colour == 1)
            compensateAndFilterStereo<compensate, 1> (compensation, dc, in, out, numSamples);
        else if (colour == 2)
            compensateAndFilterStereo<compensate, 2> (compensation, dc, in, out, numSamples);
        else
            compensateAndFilterStereo<compensate, 0> (compensation, dc, in, out, numSamples);
        return;
    }
   #endif

    if (colour == 1)
        compensateAndFilter<numChannels, compensate, 1> (compensation, dc, in, out, numSamples);
    else if (colour == 2)
        compensateAndFilter<numChannels, compensate, 2> (compensation, dc, in, out, numSamples);
    else
        compensateAndFilter<numChannels, compensate, 0> (compensation, dc, in, out, numSamples);
}

} // namespace

void ColorStage::prepare (double sampleRate, int maxBlockSize)
{
    const int capacity = std::max (1, maxBlockSize);

    oversampler.prepare (capacity);
    cleanDelay.setLength (oversampler.latency);
    dcFilter.setHighPass (sampleRate, 10.0);
    work.setSize (2, capacity);
    reset();
}

void ColorStage::reset() noexcept
{
    oversampler.reset();
    cleanDelay.clear();
    dcFilter.reset();
    work.clear();
}

void ColorStage::process (float* const* channels, int numChannels, int numSamples, int colour, float driveDb) noexcept
{
    const int nc = std::min (numChannels, 2);

    if (numSamples <= 0 || nc <= 0 || ! oversampler.isPrepared())
        return;

    // The oversampler reads the input where it is and leaves it alone; its down path writes
    // into work.
    oversampler.processUp (channels, nc, numSamples);

    if (driveDb != cachedDriveDb)
    {
        driveGain = static_cast<float> (std::pow (10.0, static_cast<double> (driveDb) / 20.0));
        cachedDriveDb = driveDb;
    }

    // Both channels' 4x signals in one call (the shaping works sample by sample, and the
    // padding between the channels is never read).
    const float g = driveGain;
    float* const up = oversampler.getOversampled (0);
    const int upSamples = oversampler.getOversampledSpan (nc);

    if (colour == 2)
        shaping::shapeTape (up, upSamples, g);
    else
        shaping::shapeWarm (up, upSamples, g);

    oversampler.processDownUncompensated (work.getArrayOfWritePointers(), nc, numSamples);

    // For Clean the channels now become the output: the input from `latency` samples earlier.
    // Warm and Tape write over them below, so there the line is only fed (ready for a switch).
    const bool wetWritten = colour == 1 || colour == 2; // what compensateAndFilter writes
    cleanDelay.process (channels, wetWritten ? nullptr : channels, nc, numSamples);

    // The compensation and the DC filter run for every colour, so that Warm and Tape continue
    // from running states.
    const float* wet[2] = { work.getReadPointer (0), work.getReadPointer (nc > 1 ? 1 : 0) };
    auto& thiran = oversampler.compensation;

    if (nc == 2)
    {
        if (thiran.on) compensateAndFilter<2, true> (colour, thiran, dcFilter, wet, channels, numSamples);
        else           compensateAndFilter<2, false> (colour, thiran, dcFilter, wet, channels, numSamples);
    }
    else
    {
        if (thiran.on) compensateAndFilter<1, true> (colour, thiran, dcFilter, wet, channels, numSamples);
        else           compensateAndFilter<1, false> (colour, thiran, dcFilter, wet, channels, numSamples);
    }
}

} // namespace dyn
