#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace render
{

/** The true-peak limiter's gain, step by step, from the detector's peaks: the gain each
    peak needs is held over the look-ahead past the detector's reach, released smoothly, and
    averaged over the look-ahead, so it has reached its value on every sample the peak's
    interpolation depends on. Where no peak needs holding the gain is exactly 1.

    Apart from the limiter, it replays the limiter on recorded peaks to predict what a gain
    will do: there one step stands for `framesPerStep` frames, and every time constant is
    scaled to match. */
class LimiterGain
{
public:
    static constexpr double lookAheadMs = 2.0;
    static constexpr double releaseMs = 80.0;
    /** Peaks are held this far under the ceiling, for what the gain's movement within the
        interpolation filter's reach can add. */
    static constexpr double marginDb = 0.1;

    /** Allocates. The ceiling is in dB true peak. Resets. */
    void prepare (double sampleRate, double ceilingDb, int framesPerStep = 1);
    /** Unity gain, nothing held; the statistics restart. Allocates nothing. */
    void reset() noexcept;

    /** For each of `numSteps` new steps, whose peak is peakScale * peaks[i] (a float
        product), the gain for the step latency() behind it. */
    void process (const float* peaks, float peakScale, float* gains, int numSteps) noexcept;

    /** As process(), and also how the limited level G g moves with the gain G in front of
        the limiter (peakScale): slopes[i] = d ln (G g) / d ln G, 1 where nothing is held,
        0 where a peak holds the level at the ceiling, in between as the gain releases. For
        predicting how the loudness moves with the gain. */
    void process (const float* peaks, float peakScale, float* gains, double* slopes, int numSteps) noexcept;

    /** Steps from a peak entering to the gain it needs acting on the sample it came from. */
    int latency() const noexcept { return latencySteps; }
    /** The level peaks are held to, linear. */
    float level() const noexcept { return threshold; }

    /** The deepest gain reduction so far in dB (0 or negative). */
    double largestReductionDb() const noexcept;
    /** Steps so far past the latency whose gain was under 1. */
    std::int64_t stepsReduced() const noexcept { return reducedSteps; }

private:
    template <bool withSlope>
    void run (const float* peaks, float peakScale, float* gains, double* slopes, int numSteps) noexcept;
    void endWindowBlock() noexcept;

    int lookAhead = 1;  // steps the gain takes to fall
    int latencySteps = 0;
    float threshold = 1.0f;
    double releaseCoefficient = 0.0;
    bool idle = true;   // nothing held, released, or averaged: the next quiet step gives 1

    // The required gain's running minimum over the hold window, without a branch that
    // depends on the signal (van Herk / Gil-Werman): the stream is cut into blocks as long
    // as the window, which always spans the end of the last block and the start of this one.
    std::vector<float> windowValues;  // this block's required gains so far
    std::vector<float> lastSuffixMin; // [i]: the least of the last block from i on; [size]: 1
    float prefixMin = 1.0f;           // the least of this block so far
    int windowPos = 0;
    std::int64_t stepIndex = 0;

    double released = 1.0;

    // The moving average of the held gain, as a sum of reductions; exact 1 when none is held.
    std::vector<double> averageRing;
    int averagePos = 0;
    int reducedInAverage = 0;
    double reductionSum = 0.0;

    // For the slopes: the released gain's rate (G times its derivative by G), and the ring
    // and sum of those averaged.
    double releasedRate = 0.0;
    std::vector<double> rateRing;
    double rateSum = 0.0;

    double smallestGain = 1.0;
    std::int64_t reducedSteps = 0;
};

} // namespace render
