/*
 * Gathers the compressor's gain reduction block by block, weighting by frames so that a short
 * block counts for less.
 */
#include "measure/RunStats.h"

#include <algorithm>

namespace render
{

void RunStats::blockProcessed (juce::int64, int numFrames, float gainChangeDb, float inputPeakDb)
{
    const float reduction = std::max (0.0f, -gainChangeDb);
    maxReduction = std::max (maxReduction, reduction);
    framesProcessed += numFrames;

    if (inputPeakDb > threshold)
    {
        // The block's peak decides for all its frames. 6 dB over 512 frames and 3 dB over 256 give
        // 3840 / 768 = 5 dB.
        reductionSumAbove += (double) reduction * numFrames;
        framesAbove += numFrames;
    }
}

float RunStats::meanReductionAboveThresholdDb() const noexcept
{
    return framesAbove > 0 ? (float) (reductionSumAbove / (double) framesAbove) : 0.0f;
}

double RunStats::fractionAboveThreshold() const noexcept
{
    return framesProcessed > 0 ? (double) framesAbove / (double) framesProcessed : 0.0;
}

} // namespace render
