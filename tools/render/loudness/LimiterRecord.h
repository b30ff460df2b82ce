#pragma once

#include "loudness/DetectorHelper.h"
#include "loudness/GainSearch.h"
#include "loudness/KWeightedLoudness.h"
#include "loudness/TruePeakDetector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace render
{

/** One step of a limiter record: the largest peak the true-peak limiter's detector found in
    the step (at unit gain); and per channel (the second 0 for mono) the sum and the sum of
    squares of the step's frames through K-weighting's first filter, the shelf. The second,
    the high-pass, is applied in the prediction, after the limiter's gain: it is what a
    changing gain changes most (a gain that moves with a low note makes sub-bass the
    high-pass takes away). */
struct LimiterRecordStep
{
    float peak = 0.0f;
    float sum[2] {};
    float sumOfSquares[2] {};
};

/** Records, as a render streams past, what predicting the true-peak limiter's effect on
    the loudness needs, for any gain: a LimiterRecordStep every `framesPerStep` frames; and
    every peak the limiter's detector finds, so the finish can apply any gain and limit it
    without detecting again (TruePeakLimiter::processWithPeaks). Both go to their sinks as
    they come, so a caller can keep them on disk and memory stays flat whatever the length.
    Also measures the render's own integrated loudness, as KWeightedLoudness does.

    Peaks are indexed as the limiter sees its input (the detector's delay included, and the
    limiter's latency of silence after the end); energies by output frame, which the limiter
    keeps aligned with the input. */
class LimiterRecorder
{
public:
    static constexpr int framesPerStep = 16;
    using Sink = std::function<void (const LimiterRecordStep* steps, int count)>;
    using PeakSink = std::function<void (const float* peaks, int count)>;

    /** `largestGainDb`: no gain above it will be predicted, so quieter stretches need no
        detecting. Throws std::invalid_argument where KWeightedLoudness does. */
    LimiterRecorder (int numChannels, double sampleRate, double ceilingDb, double largestGainDb, Sink sink, PeakSink peakSink);

    /** The render's next `numFrames` frames, planar. */
    void add (const float* const* channels, int numFrames);
    /** After the last frame: pushes the limiter's latency of silence through, and hands
        over the last steps. */
    void finish();

    double renderedLufs() const { return loudness.integratedLufs(); }
    std::int64_t framesRecorded() const noexcept { return frames; }

private:
    static constexpr int piece = 64 * TruePeakDetector::maxBlock; // frames detected together

    void addPiece (const float* const* channels, int numFrames, bool real);
    void addBlock (const float* const* channels, int numFrames, bool real, const float* blockPeaks);
    void endStep();
    void flushSteps();
    void flushPeaks();

    int numChannels;
    int latency;
    KWeightedLoudness loudness;
    std::vector<std::vector<double>> shelved; // per channel, the block through the shelf
    double sums[2] {}, squares[2] {};         // per channel, of the step being filled
    // The first channels' peaks are detected here; with two or more channels, the rest on a
    // helper thread at the same time, and the larger of the two taken: the same peaks.
    TruePeakDetector detector;
    int ownChannels = 0;
    std::unique_ptr<DetectorHelper> helper;
    Sink sink;
    PeakSink peakSink;

    std::vector<float> peaks, silence; // a piece's peaks; silence for the latency after the end
    std::vector<const float*> pieceStarts, blockStarts;
    std::vector<LimiterRecordStep> pending; // steps filled, not yet handed over
    LimiterRecordStep current;              // the step being filled
    std::vector<float> pendingPeaks;
    std::int64_t frames = 0, calls = 0;
};

/** Reads a LimiterRecorder's steps back, from the first, into `steps` (at most `capacity`);
    returns how many it read, 0 at the end. */
using LimiterRecordSource = std::function<int (LimiterRecordStep* steps, int capacity)>;

/** The integrated loudness the true-peak limiter's output would have with `gainDb` applied
    before it: the recorded peaks replayed through the limiter's own gain (in steps, its
    time constants scaled to match), each step's shelved audio scaled by that gain, then
    K-weighting's high-pass applied, a step at a time, as the difference the low-pass it
    leaves out makes to the step's energy. A prediction: the gain is held through each step,
    and what the high-pass takes is taken as even through it. FileRender measures the
    finished file. The slope given is the share of the energy in steps the limiter leaves
    alone (which a gain raises one for one; the rest it holds). */
LoudnessAtGain predictLimitedLufs (const LimiterRecordSource& source, std::int64_t frames, int numChannels,
                                   double sampleRate, double ceilingDb, double gainDb);

} // namespace render
