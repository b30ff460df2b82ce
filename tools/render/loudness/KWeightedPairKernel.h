#pragma once

// The kernel of KWeightedLoudness::addTogether for two stereo meters, four lanes wide (left
// and right of the first meter, then of the second, each pair of lanes with its meter's
// coefficients, so the meters may run at two rates), built with -mavx and no FMA
// where the compiler can (KWeightedTogetherAvx.cpp), chosen at run time: each lane's frames
// go through the same operations in the same order as in the baseline, so the same bits.

namespace render::detail
{

struct PairFilterState
{
    double x1[4], x2[4], u1[4], u2[4], y1[4], y2[4];
    double sum[4];         // each lane's energy so far in the piece
    double squares[4][4];  // [k][lane]: the squares of frames k modulo 4 from the stretch's start
    double peak[4];        // largest magnitude of the counted frames
};

struct PairFilterCoefficients
{
    double b0, b1, b2, a1, a2, h1, h2;
};

/** channels: the first meter's left and right, then the second's, numFrames each, filtered
    with `first` and `second` (the meters' own, equal when they share a rate); frames
    [0, countedFirst) and [0, countedSecond) also go into each meter's levels. */
void filterPairAvx (PairFilterState& state, const PairFilterCoefficients& first, const PairFilterCoefficients& second,
                    const float* const* channels, int numFrames, int countedFirst, int countedSecond) noexcept;

/** As filterPairAvx, eight lanes wide (KWeightedTogetherAvx512.cpp, -mavx512f, no FMA): the
    four channels' shelf of frame n beside their high-pass of frame n - 4, each frame through
    the baseline's operations in its order. Calls of 8 frames or fewer run filterPairAvx. */
void filterPairPipelinedAvx512 (PairFilterState& state, const PairFilterCoefficients& first, const PairFilterCoefficients& second,
                                const float* const* channels, int numFrames, int countedFirst, int countedSecond) noexcept;

/** One stereo meter in four lanes (KWeightedStereoAvx.cpp, -mavx and no FMA): the shelf of
    frame n beside the high-pass of frame n - 4, lanes [shelf L, shelf R, high-pass L,
    high-pass R], each lane with its section's coefficients, so each frame goes through the
    operations of the baseline in its order. The state's lanes 0 and 1 are the left and right
    channels (2 and 3 are not used); frames [0, counted) go into the levels; with `shelved`,
    each channel's shelf output goes to shelved[c][0 .. numFrames). */
void filterStereoPipelinedAvx (PairFilterState& state, const PairFilterCoefficients& k, const float* left, const float* right,
                               int numFrames, int counted, double* const* shelved) noexcept;

} // namespace render::detail
