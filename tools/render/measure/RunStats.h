#pragma once

#include "measure/RenderObserver.h"

namespace render
{

/** The figures of the summary: input and output peak and RMS, and the gain reduction
    (largest, and mean over the blocks whose input peak was above the threshold). */
class RunStats : public RenderObserver
{
public:
    explicit RunStats (float thresholdDb) : threshold (thresholdDb) {}

    void inputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;
    void blockProcessed (juce::int64, int numFrames, float gainChangeDb, float inputPeakDb) override;
    void outputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;

    // Levels in dBFS; -120 stands for silence.
    float inputPeakDb() const noexcept;
    float inputRmsDb() const noexcept;
    float outputPeakDb() const noexcept;
    float outputRmsDb() const noexcept;

    /** Largest gain reduction, in dB (positive). */
    float maxReductionDb() const noexcept { return maxReduction; }
    /** Mean gain reduction while the input was above the threshold, in dB; 0 if it never was. */
    float meanReductionAboveThresholdDb() const noexcept;
    /** Share of the input's time spent above the threshold, 0 to 1. */
    double fractionAboveThreshold() const noexcept;
    float thresholdDb() const noexcept { return threshold; }

    /** Output samples beyond full scale (a 24-bit file clips them; a float file keeps them). */
    juce::int64 samplesOverFullScale() const noexcept { return overFullScale; }

private:
    struct Level
    {
        float peak = 0.0f;
        double sumOfSquares = 0.0;
        juce::int64 count = 0;

        void add (const juce::AudioBuffer<float>& audio, int start, int numFrames, juce::int64* over);
        float peakDb() const noexcept;
        float rmsDb() const noexcept;
    };

    float threshold;
    Level input, output;
    float maxReduction = 0.0f;
    double reductionSumAbove = 0.0;
    juce::int64 framesAbove = 0, framesProcessed = 0, overFullScale = 0;
};

/** A level in dBFS for a linear magnitude, -120 for silence. */
float toDb (double magnitude) noexcept;

} // namespace render
