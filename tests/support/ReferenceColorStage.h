/*
 * Copies up to two channels into a work buffer, shapes them there at four times the sample rate
 * and brings them back down, while the caller's buffer is delayed in place by the same latency.
 * The colour then decides whether that delayed signal stays or is overwritten with the shaped one.
 * Call prepare before process, which needs blocks no longer than the prepared size.
 */
#pragma once

// The colour stage as it was built on juce::dsp::Oversampling<float> (2 channels, order 2,
// half-band equiripple FIR, maximum quality, integer latency), kept as the reference that
// dyn::ColorStage, with its own oversampler, must match bit for bit. Shaping, delay and DC
// filter are the shipped units; only the oversampler differs.

#include "dsp/Biquad.h"
#include "dsp/Delay.h"
#include "dsp/Shaping.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kdvtest
{

struct ReferenceColorStage
{
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    int latency = 0;
    dyn::Delay cleanDelay;
    dyn::Biquad dcFilter;
    juce::AudioBuffer<float> work;

    void prepare (double sampleRate, int maxBlockSize)
    {
        using OS = juce::dsp::Oversampling<float>;
        oversampling = std::make_unique<OS> (2, 2, OS::filterHalfBandFIREquiripple, true, true);
        oversampling->initProcessing (static_cast<size_t> (maxBlockSize));
        // With integer latency requested, rounding only removes float error, so the clean delay
        // matches the oversampled path exactly.
        latency = static_cast<int> (std::lroundf (oversampling->getLatencyInSamples()));
        cleanDelay.setLength (latency);
        dcFilter.setHighPass (sampleRate, 10.0);
        dcFilter.reset();
        work.setSize (2, maxBlockSize);
        work.clear();
    }

    void process (float* const* channels, int numChannels, int numSamples, int colour, float driveDb)
    {
        const int nc = std::min (numChannels, 2);

        for (int ch = 0; ch < nc; ++ch)
            juce::FloatVectorOperations::copy (work.getWritePointer (ch), channels[ch], numSamples);

        juce::dsp::AudioBlock<float> block (work.getArrayOfWritePointers(), static_cast<size_t> (nc), static_cast<size_t> (numSamples));
        auto up = oversampling->processSamplesUp (block);
        // Decibels to linear gain: 20 dB gives 10, 0 dB gives 1.
        const float g = static_cast<float> (std::pow (10.0, static_cast<double> (driveDb) / 20.0));

        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        {
            if (colour == 2)
                dyn::shaping::shapeTape (up.getChannelPointer (ch), static_cast<int> (up.getNumSamples()), g);
            else
                dyn::shaping::shapeWarm (up.getChannelPointer (ch), static_cast<int> (up.getNumSamples()), g);
        }

        oversampling->processSamplesDown (block);
        // Must follow the copy into work, since it overwrites the input. For colours other than 1
        // and 2 this is the output.
        cleanDelay.process (channels, nc, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            for (int ch = 0; ch < nc; ++ch)
            {
                const float w = work.getSample (ch, i);
                // Runs for every colour, so the filter's state stays current when the colour
                // changes between blocks.
                const double h = dcFilter.process (ch, static_cast<double> (w));

                if (colour == 1)
                    channels[ch][i] = static_cast<float> (h);
                else if (colour == 2)
                    channels[ch][i] = w;
            }
        }
    }
};

} // namespace kdvtest
