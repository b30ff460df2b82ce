/*
 * Fills one window with input and, each time it is full, swaps it into the best one if its energy
 * is higher, then starts over. Memory stays at two windows, and an input too short to fill one is
 * served from the partly filled window instead.
 */
#include "measure/LoudestExcerpt.h"

#include <cmath>

namespace render
{

LoudestExcerpt::LoudestExcerpt (int numChannels, double sampleRate, double windowSeconds)
{
    // At least one frame, or the loop in inputAudio would never advance.
    const auto frames = std::max (1, (int) std::lround (sampleRate * windowSeconds));
    current.setSize (numChannels, frames);
    best.setSize (numChannels, frames);
    current.clear();
    best.clear();
}

void LoudestExcerpt::inputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    int offset = 0;

    while (offset < numFrames)
    {
        const int n = std::min (numFrames - offset, current.getNumSamples() - currentFrames);

        for (int ch = 0; ch < current.getNumChannels(); ++ch)
        {
            // Audio with fewer channels than the window repeats its last channel in the rest.
            const float* x = audio.getReadPointer (std::min (ch, audio.getNumChannels() - 1), start + offset);
            current.copyFrom (ch, currentFrames, x, n);

            for (int i = 0; i < n; ++i)
                if (std::isfinite (x[i]))
                    currentEnergy += (double) x[i] * (double) x[i];
        }

        currentFrames += n;
        offset += n;

        if (currentFrames == current.getNumSamples())
        {
            // Starting from -1 lets a silent first window win with energy 0; on a tie the earlier
            // window stays.
            if (currentEnergy > bestEnergy)
            {
                best.makeCopyOf (current, true);
                bestFrames = currentFrames;
                bestEnergy = currentEnergy;
            }

            currentFrames = 0;
            currentEnergy = 0.0;
        }
    }
}

const juce::AudioBuffer<float>& LoudestExcerpt::excerpt()
{
    return bestFrames > 0 ? best : current;
}

int LoudestExcerpt::excerptFrames()
{
    return bestFrames > 0 ? bestFrames : currentFrames;
}

} // namespace render
