#include "measure/RunStats.h"

#include <cmath>

namespace render
{

float toDb (double magnitude) noexcept
{
    return magnitude > 1.0e-6 ? (float) (20.0 * std::log10 (magnitude)) : -120.0f;
}

void RunStats::Level::add (const juce::AudioBuffer<float>& audio, int start, int numFrames, juce::int64* over)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* x = audio.getReadPointer (ch, start);
        double sum = 0.0;

        for (int i = 0; i < numFrames; ++i)
        {
            const float v = x[i];

            // Non-finite input is silenced by the processor; it has no level to report.
            if (! std::isfinite (v))
                continue;

            const float a = std::abs (v);
            peak = std::max (peak, a);
            sum += (double) v * (double) v;

            if (over != nullptr && a > 1.0f)
                ++*over;
        }

        sumOfSquares += sum;
        count += numFrames;
    }
}

float RunStats::Level::peakDb() const noexcept { return toDb (peak); }

float RunStats::Level::rmsDb() const noexcept
{
    return count > 0 ? toDb (std::sqrt (sumOfSquares / (double) count)) : -120.0f;
}

void RunStats::inputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    input.add (audio, start, numFrames, nullptr);
}

void RunStats::outputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    output.add (audio, start, numFrames, &overFullScale);
}

void RunStats::blockProcessed (juce::int64, int numFrames, float gainChangeDb, float inputPeakDb)
{
    const float reduction = std::max (0.0f, -gainChangeDb);
    maxReduction = std::max (maxReduction, reduction);
    framesProcessed += numFrames;

    if (inputPeakDb > threshold)
    {
        reductionSumAbove += (double) reduction * numFrames;
        framesAbove += numFrames;
    }
}

float RunStats::inputPeakDb() const noexcept  { return input.peakDb(); }
float RunStats::inputRmsDb() const noexcept   { return input.rmsDb(); }
float RunStats::outputPeakDb() const noexcept { return output.peakDb(); }
float RunStats::outputRmsDb() const noexcept  { return output.rmsDb(); }

float RunStats::meanReductionAboveThresholdDb() const noexcept
{
    return framesAbove > 0 ? (float) (reductionSumAbove / (double) framesAbove) : 0.0f;
}

double RunStats::fractionAboveThreshold() const noexcept
{
    return framesProcessed > 0 ? (double) framesAbove / (double) framesProcessed : 0.0;
}

} // namespace render
