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
}

void LimiterGain::process (const float* peaks, float peakScale, float* gains, int numSteps) noexcept
{
    run<false> (peaks, peakScale, gains, nullptr, numSteps);
}

void LimiterGain::process (const float* peaks, float peakScale, float* gains, double* slopes, int numSteps) noexcept
{
    run<true> (peaks, peakScale, gains, slopes, numSteps);
}

// The state lives in locals through the loop, so it stays in registers; written back at
// the end. With withSlope, each quantity's rate (G times its derivative by the gain G in
// front of the limiter) goes along: a held required gain threshold / (G peak) has rate
// minus itself, unity has none.
template <bool withSlope>
void LimiterGain::run (const float* peaks, float peakScale, float* gains, [[maybe_unused]] double* slopes,
                       int numSteps) noexcept
{
    const float level = threshold;
    const double coefficient = releaseCoefficient;
    const int average = lookAhead;
    const int windowSize = (int) windowValues.size();
    float* window = windowValues.data();
    const float* suffix = lastSuffixMin.data();
    double* ring = averageRing.data();
    [[maybe_unused]] double* rates = rateRing.data();

    bool quiet = idle;
    float least = prefixMin;
    int pos = windowPos, ringPos = averagePos, reducedCount = reducedInAverage;
    double rel = released, sum = reductionSum, smallest = smallestGain;
    [[maybe_unused]] double rate = releasedRate, rateTotal = rateSum;
    std::int64_t index = stepIndex, reducedTotal = reducedSteps;
    const std::int64_t statsFrom = latencySteps;

    for (int i = 0; i < numSteps; ++i)
    {
        const float peak = peakScale * peaks[i];

        // The quiet case, most of the time: exactly what the full path below gives it.
        if (peak <= level && quiet)
        {
            ++index;
            window[pos] = 1.0f;
            if (++pos == windowSize)
            {
                endWindowBlock();
                pos = 0;
                least = 1.0f;
            }
            gains[i] = 1.0f;
            if constexpr (withSlope)
                slopes[i] = 1.0;
            continue;
        }

        const float required = peak > level ? level / peak : 1.0f;
        const std::int64_t at = index++;

        // The least required gain over the window's steps: those of the last block after
        // this position, and this block's up to here.
        least = std::min (least, required);
        const double held = std::min (suffix[pos + 1], least);
        window[pos] = required;
        if (++pos == windowSize)
        {
            endWindowBlock();
            pos = 0;
            least = 1.0f;
        }

        // Release towards unity, never above what is held.
        double rising = 1.0 - (1.0 - rel) * coefficient;
        const bool settledNow = 1.0 - rising < settled;
        if (settledNow)
            rising = 1.0;
        if constexpr (withSlope)
            rate = held <= rising ? (held < 1.0 ? -held : 0.0) : (settledNow ? 0.0 : rate * coefficient);
        rel = std::min (held, rising);

        // Average over the look-ahead, so the gain falls smoothly and has fallen in time.
        const double reduction = 1.0 - rel;
        const double leaving = ring[ringPos];
        reducedCount += (reduction > 0.0) - (leaving > 0.0);
        sum += reduction - leaving;
        ring[ringPos] = reduction;
        if constexpr (withSlope)
        {
            rateTotal += rate - rates[ringPos];
            rates[ringPos] = rate;
        }
        if (++ringPos == average)
            ringPos = 0;

        // Quiet from here on until a peak needs holding: nothing in the window needs
        // holding, nothing is released or averaged.
        quiet = reducedCount == 0 && rel == 1.0 && held == 1.0;

        if (reducedCount == 0)
        {
            sum = 0.0;
            if constexpr (withSlope)
            {
                std::fill (rateRing.begin(), rateRing.end(), 0.0);
                rateTotal = 0.0;
                slopes[i] = 1.0;
            }
            gains[i] = 1.0f;
            continue;
        }

        const double gain = 1.0 - sum / average;
        if constexpr (withSlope)
            slopes[i] = 1.0 + rateTotal / average / gain; // of the output's level, G g, against G's
        if (at >= statsFrom)
        {
            smallest = std::min (smallest, gain);
            ++reducedTotal;
        }
        gains[i] = (float) gain;
    }

    idle = quiet;
    prefixMin = least;
    windowPos = pos;
    averagePos = ringPos;
    reducedInAverage = reducedCount;
    released = rel;
    reductionSum = sum;
    smallestGain = smallest;
    stepIndex = index;
    reducedSteps = reducedTotal;
    if constexpr (withSlope)
    {
        releasedRate = rate;
        rateSum = rateTotal;
    }
}

} // namespace render
