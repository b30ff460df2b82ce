#include "dsp/ColorStage.h"

#include "dsp/Shaping.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(_M_X64)
 #include "dsp/StereoRecursion.h"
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
StereoRecursionState stereoState (const Oversampler::Compensation& compensation, const Biquad& dc) noexcept
{
    StereoRecursionState s;
    s.alpha = compensation.alpha;
    s.thiranIn[0] = compensation.in[0];
    s.thiranIn[1] = compensation.in[1];
    s.thiranOut[0] = compensation.out[0];
    s.thiranOut[1] = compensation.out[1];
    s.b0 = dc.b0; s.b1 = dc.b1; s.b2 = dc.b2; s.a1 = dc.a1; s.a2 = dc.a2;
    s.s1[0] = dc.s1[0]; s.s1[1] = dc.s1[1];
    s.s2[0] = dc.s2[0]; s.s2[1] = dc.s2[1];
    return s;
}

void keepStereoState (const StereoRecursionState& s, Oversampler::Compensation& compensation, Biquad& dc) noexcept
{
    compensation.in[0] = s.thiranIn[0];
    compensation.in[1] = s.thiranIn[1];
    compensation.out[0] = s.thiranOut[0];
    compensation.out[1] = s.thiranOut[1];
    dc.s1[0] = s.s1[0]; dc.s1[1] = s.s1[1];
    dc.s2[0] = s.s2[0]; dc.s2[1] = s.s2[1];
}

// The same for two channels with the left and right states side by side in one register (the
// lanes do the scalar operations of compensateAndFilter<2, ...>, so the bits are the same).
template <bool compensate, int colour>
void compensateAndFilterStereo (Oversampler::Compensation& compensation, Biquad& dc, const float* const* in,
                                float* const* out, int numSamples) noexcept
{
    StereoRecursionState state = stereoState (compensation, dc);
    StereoRecursion<compensate, colour> recursion (state);

    for (int i = 0; i < numSamples; ++i)
        recursion.step (in[0], in[1], out[0], out[1], i);

    recursion.save (state);
    keepStereoState (state, compensation, dc);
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

    // For Clean the channels now become the output: the input from `latency` samples earlier.
    // Warm and Tape write over them below, so there the line is only fed (ready for a switch).
    // Before the down path: on AVX-512 the recursions below run inside it and write the channels.
    const bool wetWritten = colour == 1 || colour == 2; // what compensateAndFilter writes
    cleanDelay.process (channels, wetWritten ? nullptr : channels, nc, numSamples);

    // The compensation and the DC filter run for every colour, so that Warm and Tape continue
    // from running states.
    float* const* down = work.getArrayOfWritePointers();
    auto& thiran = oversampler.compensation;

   #if KDV_SSE2_STEREO
    if (nc == 2)
    {
        StereoRecursionState state = stereoState (thiran, dcFilter);

        if (oversampler.processDownRecursing (down, numSamples, state, thiran.on, colour, channels))
        {
            keepStereoState (state, thiran, dcFilter);
            return;
        }
    }
   #endif

    oversampler.processDownUncompensated (down, nc, numSamples);
    const float* wet[2] = { down[0], down[nc > 1 ? 1 : 0] };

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
