#pragma once

#include <cstdint>
#include <vector>

namespace render
{

/** Holds the true peak of one or two (or more) linked channels at or under a ceiling.

    Peaks are found on the signal interpolated eight times (a Kaiser-windowed sinc, finer
    than the 4x of BS.1770 meters, so they read the output under the ceiling). The gain that
    each peak needs is held over a look-ahead window, released smoothly, and averaged over the
    look-ahead, so it has reached its value on every sample the peak's interpolation depends
    on. Non-finite samples are silenced.

    The output runs latency() frames behind the input: a caller that wants it aligned drops
    the first latency() output frames and feeds latency() frames of silence at the end.
    Where no peak needs holding the gain is exactly 1, so a signal under the ceiling comes
    out bit for bit (delayed). */
class TruePeakLimiter
{
public:
    static constexpr int oversampling = 8;
    static constexpr int taps = 48;              // per phase
    static constexpr double lookAheadMs = 2.0;
    static constexpr double releaseMs = 80.0;
    /** The detector aims this far under the ceiling, for what the gain's movement within
        the interpolation filter's reach can add. */
    static constexpr double marginDb = 0.1;

    /** Allocates. The ceiling is in dB true peak. Resets. */
    void prepare (double sampleRate, int numChannels, double ceilingDb);

    /** in and out hold numChannels (as prepared) planar channels of numFrames; out may be in. */
    void process (const float* const* in, float* const* out, int numChannels, int numFrames) noexcept;

    /** Back to silence and unity gain; the statistics restart. Allocates nothing. */
    void reset() noexcept;

    int latency() const noexcept { return latencyFrames; }

    /** The deepest gain reduction so far in dB (0 or negative). */
    double largestReductionDb() const noexcept;
    /** Output frames so far whose gain was under 1. */
    std::int64_t framesReduced() const noexcept { return reducedFrames; }

private:
    static constexpr int block = 256;  // frames handled together
    static constexpr int stretch = 32; // frames tested together for passing over

    void detect (int numChannels, int numFrames) noexcept;
    float nextGain (float peak) noexcept;

    int channels = 0;
    int lookAhead = 1;    // frames the gain takes to fall
    int reach = 0;        // frames on either side of a point its interpolation depends on
    int latencyFrames = 0;
    float threshold = 1.0f;
    float filterGainBound = 1.0f;
    double releaseCoefficient = 0.0;

    float phases[oversampling - 1][taps] {};

    // Per channel: the last taps - 1 samples then the new block; the output delay line.
    std::vector<std::vector<float>> work;
    std::vector<std::vector<float>> delay;
    int delayPos = 0;
    std::vector<float> peaks; // per frame of the block, over channels

    // The required gain's running minimum over the hold window (a monotonic queue).
    std::vector<float> queueValue;
    std::vector<std::int64_t> queueIndex;
    int queueHead = 0, queueSize = 0;
    std::int64_t frameIndex = 0;

    double released = 1.0;

    // The moving average of the held gain, as a sum of reductions; exact 1 when none is held.
    std::vector<double> averageRing;
    int averagePos = 0;
    int reducedInAverage = 0;
    double reductionSum = 0.0;

    double smallestGain = 1.0;
    std::int64_t reducedFrames = 0;
};

} // namespace render
