#pragma once

#include "dsp/Biquad.h"
#include "dsp/GridTable.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace dyn
{

// The compressor's parameters for one block.
struct CompParams
{
    float thresholdDb = -18.0f;
    float ratio = 2.0f;
    float attackMs = 30.0f;
    float releaseMs = 250.0f;
    float kneeDb = 6.0f;
    float makeupDb = 0.0f;
    float link = 1.0f;        // 0 = each channel detects alone, 1 = both follow the louder one
    float sidechainHz = 0.0f; // below 20 the side-chain high-pass is off
};

// Soft-knee static curve: the gain change in dB (never positive) for a detector level.
// The processor's automatic make-up evaluates the same curve at 0 dBFS.
double staticCurveDb (double levelDb, double thresholdDb, double ratio, double kneeDb) noexcept;

// Feed-forward compressor for one or two channels. The peak detector is evaluated once per
// 1 ms period (periods run across block boundaries); the gain in dB follows the static curve
// with attack/release per period, and the applied linear gain is smoothed by a 1 ms one-pole.
class Compressor
{
public:
    Compressor() noexcept { prepare (48000.0); }

    // Rest state for a sample rate; allocates nothing, so it doubles as the reset.
    void prepare (double newSampleRate) noexcept;

    // Moves the period grid so that periods start at whole multiples of hopSize on a timeline
    // whose sample `nextSample` is the next one to be processed; the gain state carries on.
    // Takes effect at the next process call, which first closes the period in progress as a
    // short one (its audio still acts on the gain) and then starts the grid at the new phase,
    // so the periods after the move hold only audio from the new place.
    void alignPeriods (std::int64_t nextSample) noexcept;

    // Computes in advance, for the current sample rate, the attack and release steps and the
    // side-chain filter's designs at these settings (a host's parameter steps), which
    // automation would otherwise compute on every block; allocates. Settings off these lists
    // are computed per block as before; the results are the same bits either way. A later
    // prepare at another rate leaves the tables unused until they are made again.
    void tabulate (const std::vector<float>& attackMs, const std::vector<float>& releaseMs,
                   const std::vector<float>& sidechainHz);

    // In place on numChannels (1 or 2) channels; then sets lastGainReductionDb.
    void process (float* const* channels, int numChannels, int numSamples, const CompParams& params) noexcept;

    // The make-up gain for a make-up in dB, as process sets it from params.makeupDb; a caller
    // may set it earlier in its block, so that a new make-up's pow runs beside work that does
    // not wait for it rather than at the head of the sample loop. `onSteps`: the make-up is
    // likely one of tabulateMakeup's steps (a manual make-up without the auto make-up's share),
    // so the table is tried first; otherwise the look-up would only lengthen the way to the pow.
    void setMakeup (float makeupDb, bool onSteps = false) noexcept;

    // Computes in advance the make-up gains at these make-up settings (a host's steps of a
    // manual make-up); allocates. The same bits as setMakeup computes.
    void tabulateMakeup (const std::vector<float>& makeupDb);

    float lastGainReductionDb = 0.0f;
    double sampleRate = 48000.0;
    int hopSize = 48;
    int hopCounter = 0;
    int pendingPhase = -1; // the grid's phase from the next process call on; -1: no move
    float cachedSidechainHz = -1.0f;

    // A block's constants from the settings, kept with the settings they came from: a host
    // sends the same values on most blocks, and the same input gives the same bits.
    struct TimeStep
    {
        float ms = std::numeric_limits<float>::quiet_NaN(); // matches no time: computed on first use
        double step = 0.0; // 1 - exp (-hop / (the time in samples))
    };
    TimeStep attack, release;
    float cachedMakeupDb = 0.0f;
    double makeupGain = 1.0;
    double smoothing = 0.0; // 1 - a of the 1 ms one-pole, from the sample rate

    GridTable<double> attackSteps, releaseSteps;
    GridTable<double> makeupGains; // independent of the sample rate
    // The side-chain high-pass's coefficients alone (not a whole Biquad with its state): an
    // entry fits in one cache line.
    struct HighPassCoefficients
    {
        double b0, b1, b2, a1, a2;
    };
    GridTable<HighPassCoefficients> sidechainDesigns;
    double tabulatedRate = 0.0; // the sample rate the tables hold values for

    // 10^(gainDb / 20) x make-up gain per channel, as the sample loop last left it: valid for
    // the first targetChannels channels while neither the gain nor the make-up changed since.
    double target[2] = { 1.0, 1.0 };
    int targetChannels = 0;
    // 10^(gainDb / 20) per channel, the factor of target before the make-up: valid for the
    // first gainChannels channels while the gain did not change since. A make-up that moves
    // on every block (automation) then costs one multiply per channel, not a pow.
    double gainLinear[2] = { 1.0, 1.0 };
    int gainChannels = 0;
    double gainDb[2] = { 0.0, 0.0 };
    double detectorPeak[2] = { 0.0, 0.0 };
    double appliedGain[2] = { 0.0, 0.0 };
    Biquad sidechainFilter;
};

} // namespace dyn
