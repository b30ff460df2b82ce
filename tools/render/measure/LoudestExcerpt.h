#pragma once

#include "measure/RenderObserver.h"

namespace render
{

/** Keeps the loudest stretch of the input (by energy, over consecutive windows of one
    second), so the editor's picture can show meters moving on representative audio without
    the whole file being held. */
class LoudestExcerpt : public RenderObserver
{
public:
    LoudestExcerpt (int numChannels, double sampleRate, double windowSeconds = 1.0);

    void inputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;

    /** The loudest complete window, or what there is of a shorter input. */
    const juce::AudioBuffer<float>& excerpt();

    /** Frames of excerpt() worth playing (the window, or less for a short input). */
    int excerptFrames();

private:
    juce::AudioBuffer<float> current, best;
    int currentFrames = 0, bestFrames = 0;
    double currentEnergy = 0.0, bestEnergy = -1.0;
};

} // namespace render
