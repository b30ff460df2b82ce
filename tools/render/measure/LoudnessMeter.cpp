#include "measure/LoudnessMeter.h"

#include "loudness/Decibels.h"

#include <cmath>
#include <limits>

namespace render
{
namespace
{
    float finiteOrSilence (float x) noexcept { return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f; }
}

LoudnessMeter::LoudnessMeter (Side s, int channels, double sampleRate, TruePeakReading reading)
    : side (s), numChannels (channels), loudness (channels, sampleRate),
      truePeak (channels, true, reading == TruePeakReading::everyMeter ? listenerInterpolation() : annex2Interpolation())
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
    // The meters take plain channel pointers; a render's chunks have the meter's channel count.
    jassert (audio.getNumChannels() >= numChannels);
    const float* channels[2] {};
    for (int c = 0; c < numChannels; ++c)
        channels[c] = audio.getReadPointer (c, start);

    truePeak.add (channels, numFrames);

    if (numChannels != 2)
    {
        loudness.add (channels, numFrames);
        addSampleLevels (audio, start, numFrames);
        return;
    }

    // Stereo: the sample levels of whole fours of frames come from beside the K-weighting
    // filter, in the lanes addSampleLevels() sums them in; the last frames from here, as there.
    KWeightedLoudness::SampleLevels levels;
    loudness.add (channels, numFrames, levels);
    const float* const tail[2] { channels[0] + (numFrames & ~3), channels[1] + (numFrames & ~3) };
    closeSampleLevels (levels, tail, numFrames);
}

void LoudnessMeter::addTruePeak (const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    jassert (audio.getNumChannels() >= numChannels);
    const float* channels[2] {};
    for (int c = 0; c < numChannels; ++c)
        channels[c] = audio.getReadPointer (c, start);
    truePeak.add (channels, numFrames);
}

void LoudnessMeter::closeSampleLevels (const KWeightedLoudness::SampleLevels& levels, const float* const* tail, int numFrames)
{
    // Maxima are exact in any order: the peak of the fours, then of the rest.
    samplePeak = std::max (samplePeak, levels.peak);

    for (int ch = 0; ch < 2; ++ch)
    {
        double sums[4] { levels.squares[ch][0], levels.squares[ch][1], levels.squares[ch][2], levels.squares[ch][3] };
        for (int i = 0; i < (numFrames & 3); ++i)
        {
            const float v = finiteOrSilence (tail[ch][i]);
            samplePeak = std::max (samplePeak, std::abs (v));
            sums[0] += (double) v * (double) v;
        }
        sumOfSquares += (sums[0] + sums[1]) + (sums[2] + sums[3]);
        samplesCounted += numFrames;
    }
}

// The sample levels of a mono stream (and the reference for a stereo one's).
void LoudnessMeter::addSampleLevels (const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = audio.getReadPointer (ch, start);
        // Four sums and no branch, so the loop vectorises; a non-finite sample counts as 0.
        double sums[4] {};
        float peak = samplePeak;
        int i = 0;

        for (; i + 4 <= numFrames; i += 4)
            for (int k = 0; k < 4; ++k)
            {
                const float v = finiteOrSilence (x[i + k]);
                peak = std::max (peak, std::abs (v));
                sums[k] += (double) v * (double) v;
            }
        for (; i < numFrames; ++i)
        {
            const float v = finiteOrSilence (x[i]);
            peak = std::max (peak, std::abs (v));
            sums[0] += (double) v * (double) v;
        }

        samplePeak = peak;
        sumOfSquares += (sums[0] + sums[1]) + (sums[2] + sums[3]);
        samplesCounted += numFrames;
    }
}

float LoudnessMeter::peakDbfs() const noexcept
{
    return toDb (samplePeak);
}

float LoudnessMeter::rmsDbfs() const noexcept
{
    // Without audio there is nothing to divide by, so the silence figure is given.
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
