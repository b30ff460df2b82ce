#include "loudness/LimiterGain.h"

#include "loudness/TruePeakDetector.h"

#include <algorithm>
#include <cmath>

namespace render
{
namespace
{
    // A release this close to unity is unity: the gain settles at exactly 1.
    constexpr double settled = 1.0e-6;
}

void LimiterGain::prepare (double sampleRate, double ceilingDb, int framesPerStep)
{
    const int step = std::max (1, framesPerStep);
    lookAhead = std::max (1, (int) std::lround (sampleRate * lookAheadMs / 1000.0 / step));
    // Frames on either side of a point its interpolation depends on, and the detector's delay.
    const int reach = (TruePeakDetector::taps / 2 + step - 1) / step;
    const int detectorDelay = (TruePeakDetector::delay + step - 1) / step;
    // The detector sees a point late, the gain is held over the look-ahead past the
    // filter's reach, and averaged over the look-ahead.
    latencySteps = detectorDelay + lookAhead - 1 + reach;
    threshold = (float) std::pow (10.0, (ceilingDb - marginDb) / 20.0);
    releaseCoefficient = std::exp (-1000.0 * step / (releaseMs * sampleRate));

    const int holdWindow = lookAhead + 2 * reach;
    windowValues.assign ((size_t) holdWindow, 1.0f);
    lastSuffixMin.assign ((size_t) holdWindow + 1, 1.0f);
    averageRing.assign ((size_t) lookAhead, 0.0);
    rateRing.assign ((size_t) lookAhead, 0.0);
    reset();
}

void LimiterGain::reset() noexcept
{
    idle = true;
    std::fill (windowValues.begin(), windowValues.end(), 1.0f);
    std::fill (lastSuffixMin.begin(), lastSuffixMin.end(), 1.0f); // before the start: nothing to hold
    prefixMin = 1.0f;
    windowPos = 0;
    stepIndex = 0;
    released = 1.0;
    std::fill (averageRing.begin(), averageRing.end(), 0.0);
    averagePos = 0;
    reducedInAverage = 0;
    reductionSum = 0.0;
    std::fill (rateRing.begin(), rateRing.end(), 0.0);
    rateSum = releasedRate = 0.0;
    smallestGain = 1.0;
    reducedSteps = 0;
}

double LimiterGain::largestReductionDb() const noexcept
{
    return smallestGain < 1.0 ? 20.0 * std::log10 (smallestGain) : 0.0;
}

void LimiterGain::endWindowBlock() noexcept
{
    float least = 1.0f;
    for (int i = (int) windowValues.size(); --i >= 0;)
    {
        least = std::min (least, windowValues[(size_t) i]);
        lastSuffixMin[(size_t) i] = least;
    }
    prefixMin = 1.0f;
    windowPos = 0;
}

float LimiterGain::nextHeld (float peak) noexcept
{
    return advance<false> (peak, nullptr);
}

float LimiterGain::nextWithSlope (float peak, double& slope) noexcept
{
    if (peak <= threshold && idle)
    {
        slope = 1.0;
        return next (peak);
    }
    return advance<true> (peak, &slope);
}

// With withSlope, it also carries how each quantity moves with the gain G in front of the
// limiter, as G times its derivative by G (the "rate" below): a held required gain
// threshold / (G peak) has rate minus itself, unity has none.
template <bool withSlope>
float LimiterGain::advance (float peak, [[maybe_unused]] double* slope) noexcept
{
    const float required = peak > threshold ? threshold / peak : 1.0f;
    const std::int64_t index = stepIndex++;

    // The least required gain over the window's steps: those of the last block after this
    // position, and this block's up to here.
    prefixMin = std::min (prefixMin, required);
    const double held = std::min (lastSuffixMin[(size_t) windowPos + 1], prefixMin);
    windowValues[(size_t) windowPos] = required;
    if (++windowPos == (int) windowValues.size())
        endWindowBlock();

    // Release towards unity, never above what is held.
    double rising = 1.0 - (1.0 - released) * releaseCoefficient;
    const bool settledNow = 1.0 - rising < settled;
    if (settledNow)
        rising = 1.0;
    if constexpr (withSlope)
        releasedRate = held <= rising ? (held < 1.0 ? -held : 0.0) : (settledNow ? 0.0 : releasedRate * releaseCoefficient);
    released = std::min (held, rising);

    // Average over the look-ahead, so the gain falls smoothly and has fallen in time.
    const double reduction = 1.0 - released;
    const double leaving = averageRing[(size_t) averagePos];
    reducedInAverage += (reduction > 0.0) - (leaving > 0.0);
    reductionSum += reduction - leaving;
    averageRing[(size_t) averagePos] = reduction;
    if constexpr (withSlope)
    {
        rateSum += releasedRate - rateRing[(size_t) averagePos];
        rateRing[(size_t) averagePos] = releasedRate;
    }
    if (++averagePos == lookAhead)
        averagePos = 0;

    // Quiet from here on until a peak needs holding: nothing in the window needs holding,
    // nothing is released or averaged.
    idle = reducedInAverage == 0 && released == 1.0 && held == 1.0;

    if (reducedInAverage == 0)
    {
        reductionSum = 0.0;
        if constexpr (withSlope)
        {
            std::fill (rateRing.begin(), rateRing.end(), 0.0);
            rateSum = 0.0;
            *slope = 1.0;
        }
        return 1.0f;
    }

    const double gain = 1.0 - reductionSum / lookAhead;
    if constexpr (withSlope)
        *slope = 1.0 + rateSum / lookAhead / gain; // of the output's level, G g, against G's
    if (index >= latencySteps)
    {
        smallestGain = std::min (smallestGain, gain);
        ++reducedSteps;
    }
    return (float) gain;
}

} // namespace render
