#pragma once

#include <cmath>
#include <functional>

namespace render
{

/** The loudness after a gain, and how fast it rises with the gain there (LU per dB; NaN
    where unknown). */
struct LoudnessAtGain
{
    double lufs;
    double slope = std::nan ("");
};

/** The gain in dB, between `lowestDb` and `highestDb`, at which `loudnessAt` (rising with
    the gain, as a limited signal's loudness does, ever more slowly, though the gate can make
    it dip) comes within `toleranceLu` of `targetLufs`. Starts from `startDb` with Newton
    steps (secant steps where the slope is unknown); where they do not settle, brackets the
    target and closes in on it. Where the target lies beyond either end, that end. Calls
    `loudnessAt` a few times, at most `maxCalls`. */
double searchGainDb (const std::function<LoudnessAtGain (double gainDb)>& loudnessAt, double targetLufs, double startDb,
                     double lowestDb, double highestDb, double toleranceLu = 0.01, int maxCalls = 24);

} // namespace render
