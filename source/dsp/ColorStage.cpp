#include "dsp/ColorStage.h"

#include "dsp/Shaping.h"

#include <algorithm>
#include <cmath>

namespace dyn
{

namespace
{

template <int numChannels, bool writeOutput>
void runDcFilter (Biquad& state, const float* const* in, float* const* out, int numSamples) noexcept
{
    Biquad filter = state; // kept in registers for the loop

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const double h = filter.process (ch, static_cast<double> (in[ch][i]));

            if constexpr (writeOutput)
                out[ch][i] = static_cast<float> (h);
        }
    }

    state = filter;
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

    const float g = static_cast<float> (std::pow (10.0, static_cast<double> (driveDb) / 20.0));
    const int upSamples = Oversampler::factor * numSamples;

    for (int ch = 0; ch < nc; ++ch)
    {
        if (colour == 2)
            shaping::shapeTape (oversampler.getOversampled (ch), upSamples, g);
        else
            shaping::shapeWarm (oversampler.getOversampled (ch), upSamples, g);
    }

    oversampler.processDown (work.getArrayOfWritePointers(), nc, numSamples);

    // The channels now become the Clean output: the input from `latency` samples earlier.
    cleanDelay.process (channels, nc, numSamples);

    // The DC filter runs for every colour so that Warm continues from a running state. Both
    // channels go through one loop so that their recursions overlap.
    const float* wet[2] = { work.getReadPointer (0), work.getReadPointer (nc > 1 ? 1 : 0) };

    if (nc == 2)
    {
        if (colour == 1)
            runDcFilter<2, true> (dcFilter, wet, channels, numSamples);
        else
            runDcFilter<2, false> (dcFilter, wet, channels, numSamples);
    }
    else
    {
        if (colour == 1)
            runDcFilter<1, true> (dcFilter, wet, channels, numSamples);
        else
            runDcFilter<1, false> (dcFilter, wet, channels, numSamples);
    }

    if (colour == 2)
        for (int ch = 0; ch < nc; ++ch)
            juce::FloatVectorOperations::copy (channels[ch], wet[ch], numSamples);
}

} // namespace dyn
