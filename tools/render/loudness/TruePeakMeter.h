#pragma once

#include "loudness/MeterInterpolation.h"

#include <vector>

namespace render
{

/** True peak of a stream, as ITU-R BS.1770-4 Annex 2 defines it: the largest magnitude of
    the signal upsampled four times by the Annex's 48-tap interpolation filter, or of the
    samples themselves if larger. Given listenerInterpolation() instead, the largest that
    any of the meters in common use reads.

    Most of a long file cannot raise the peak found so far: a stretch of samples whose
    largest magnitude, times the filter's largest gain, stays below the peak is passed over
    without interpolating. The result is the same as interpolating everything (tested), at a
    small part of the cost once the loudest passage has been seen. */
class TruePeakMeter
{
public:
    /** Where the CPU has AVX2, its loops run eight lanes wide, with the same result
        (`wideLanes` false keeps four, for the tests that compare the two). */
    explicit TruePeakMeter (int numChannels, bool passOverQuietStretches = true,
                            const std::vector<InterpolationPhase>& interpolation = annex2Interpolation(), bool wideLanes = true);

    /** `numFrames` frames of each channel: channels[c][0 .. numFrames) for every channel c
        the meter was made for. Non-finite samples count as silence. */
    void add (const float* const* channels, int numFrames);

    /** Linear magnitude; 0 for silence. */
    float peak() const noexcept { return truePeak; }

    static constexpr int taps = 12; // per phase
    /** The Annex's interpolation filter: the four outputs for input sample n are the sums
        over k of phases[p][k] * x[n - k], p = 0 to 3 (they lie about x[n - 6]). */
    static constexpr const float (&phases)[4][taps] = annex2Phases;

private:
    const std::vector<InterpolationPhase>& interpolation;
    bool eightLanes;
    int past;      // samples before a new one that its points depend on
    float bound;   // the filters' largest gain, with a margin for float rounding
    bool passOver;
    float truePeak = 0.0f;
    std::vector<std::vector<float>> history; // per channel, oldest first
    std::vector<float> scratch;                        // history then the new frames
};

} // namespace render
