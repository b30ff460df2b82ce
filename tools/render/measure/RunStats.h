#pragma once

#include "measure/RenderObserver.h"

namespace render
{

/** The gain reduction figures of the summary: largest, and mean over the blocks whose input
    peak was above the threshold. (The levels of each side are LoudnessMeter's.) */
class RunStats : public RenderObserver
{
public:
    explicit RunStats (float thresholdDb) : threshold (thresholdDb) {}

    void blockProcessed (juce::int64, int numFrames, float gainChangeDb, float inputPeakDb) override;

    /** Largest gain reduction, in dB (positive). */
    float maxReductionDb() const noexcept { return maxReduction; }
    /** Mean gain reduction while the input was above the threshold, in dB; 0 if it never was. */
    float meanReductionAboveThresholdDb() const noexcept;
    /** Share of the input's time spent above the threshold, 0 to 1. */
    double fractionAboveThreshold() const noexcept;
    float thresholdDb() const noexcept { return threshold; }

private:
    float threshold;
    float maxReduction = 0.0f;
    double reductionSumAbove = 0.0;
    juce::int64 framesAbove = 0, framesProcessed = 0;
};

} // namespace render
