#include "measure/LoudnessMeter.h"

#include "measure/RunStats.h"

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
