#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace dyn
{

// 4x up- and down-sampling for two channels: two cascaded half-band equiripple FIR stages at
// maximum quality, with a whole-sample latency that the integer delay lines can match.
class Oversampler
{
public:
    // Allocates a fresh oversampler sized for maxBlockSize base-rate samples.
    void prepare (int maxBlockSize);

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    int latency = 0; // at the base rate
};

} // namespace dyn
