#pragma once

#include <functional>

namespace render
{

/** The gain in dB, between `lowestDb` and `highestDb`, at which `loudnessAt` (LUFS after
    that gain; rising with it, as a limited signal's loudness does, ever more slowly) comes
    within `toleranceLu` of `targetLufs`. Starts from `startDb` and brackets the target,
    then closes in by secant steps, halving where they stall. Where the target lies beyond
    either end, that end. Calls `loudnessAt` a few times, at most `maxCalls`. */
double searchGainDb (const std::function<double (double gainDb)>& loudnessAt, double targetLufs, double startDb,
                     double lowestDb, double highestDb, double toleranceLu = 0.01, int maxCalls = 24);

} // namespace render
