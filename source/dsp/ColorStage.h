#pragma once

#include "dsp/Biquad.h"
#include "dsp/Delay.h"
#include "dsp/Oversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace dyn
{

// Selectable saturation at 4x the sample rate: 0 Clean, 1 Warm, 2 Tape. All three paths run
// on every block, so switching colour between blocks needs no re-priming; Clean is the input
// delayed by the oversampler's latency, so every colour has the same latency.
class ColorStage
{
public:
    // Allocates: the oversampler's buffers, delay lines and working buffer; clears all signal state.
    void prepare (double sampleRate, int maxBlockSize);

    // In place on 1 or 2 channels; numSamples must not exceed the prepared maxBlockSize.
    void process (float* const* channels, int numChannels, int numSamples, int colour, float driveDb) noexcept;

    // Latency in base-rate samples (the same for every colour).
    int getLatency() const noexcept { return oversampler.latency; }

    // Clears all signal state (oversampler filters, delay line, DC filter) without allocating.
    void reset() noexcept;

    Oversampler oversampler;
    Delay cleanDelay;
    Biquad dcFilter;
    juce::AudioBuffer<float> work; // the down-sampled wet signal
    float cachedDriveDb = 0.0f, driveGain = 1.0f; // the drive's gain, computed when it changes
};

} // namespace dyn
