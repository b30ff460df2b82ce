#include "measure/LoudnessMeter.h"

#include "measure/RunStats.h"

#include <cmath>

namespace render
{

LoudnessMeter::LoudnessMeter (Side s, int numChannels, double sampleRate)
    : side (s), loudness (numChannels, sampleRate), truePeak (numChannels)
{
}

void LoudnessMeter::inputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    if (side == Side::input)
        add (audio, start, numFrames);
}

void LoudnessMeter::outputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    if (side == Side::output)
        add (audio, start, numFrames);
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    loudness.add (audio, start, numFrames);
    truePeak.add (audio, start, numFrames);
    addSampleLevels (audio, start, numFrames);
}

void LoudnessMeter::addSampleLevels (const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* x = audio.getReadPointer (ch, start);
        double sum = 0.0;

        for (int i = 0; i < numFrames; ++i)
        {
            if (! std::isfinite (x[i]))
                continue;

            samplePeak = std::max (samplePeak, std::abs (x[i]));
            sum += (double) x[i] * (double) x[i];
        }

        sumOfSquares += sum;
        samplesCounted += numFrames;
    }
}

float LoudnessMeter::peakDbfs() const noexcept
{
    return toDb (samplePeak);
}

float LoudnessMeter::rmsDbfs() const noexcept
{
    return samplesCounted > 0 ? toDb (std::sqrt (sumOfSquares / (double) samplesCounted)) : -120.0f;
}

double LoudnessMeter::integratedLufs() const
{
    return loudness.integratedLufs();
}

double LoudnessMeter::rangeLu() const
{
    return loudness.rangeLu();
}

double LoudnessMeter::truePeakDbtp() const
{
    return toDb (truePeak.peak());
}

} // namespace render
