#include "loudness/GainSearch.h"

#include <algorithm>
#include <cmath>

namespace render
{

double searchGainDb (const std::function<LoudnessAtGain (double)>& loudnessAt, double targetLufs, double startDb,
                     double lowestDb, double highestDb, double toleranceLu, int maxCalls)
{
    // Each gain tried, and how far it left the loudness from the target (negative: short).
    double x = std::clamp (startDb, lowestDb, highestDb);
    double bestDb = x, bestMiss = HUGE_VAL;
    double lo = -HUGE_VAL, hi = HUGE_VAL; // the tightest gains seen short of and past the target
    double previousX = std::nan (""), previousF = std::nan ("");

    for (int calls = 0; calls < maxCalls; ++calls)
    {
        const auto at = loudnessAt (x);
        const double f = std::isfinite (at.lufs) ? at.lufs - targetLufs : -HUGE_VAL; // silence is short of any target
        if (std::abs (f) < bestMiss)
        {
            bestMiss = std::abs (f);
            bestDb = x;
        }
        if (std::abs (f) <= toleranceLu)
            return x;
        if (f < 0.0)
            lo = std::max (lo, x);
        else
            hi = std::min (hi, x);

        // A Newton step. Its slope: the secant's where the last gain tried fell on the same
        // side (it also sees what the slope given leaves out, such as the gate moving); else
        // the slope given; else one for one, as a gain moves what nothing limits.
        double slope = at.slope;
        const bool sameSide = std::isfinite (previousF) && (previousF < 0.0) == (f < 0.0);
        if (sameSide && std::isfinite (f))
        {
            const double secant = (f - previousF) / (x - previousX);
            if (std::isfinite (secant) && secant > 0.0)
                slope = secant;
        }
        if (! (std::isfinite (slope) && slope > 0.0))
            slope = 1.0;

        double next = std::clamp (x - f / std::max (slope, 0.02), lowestDb, highestDb);
        // Once the target is bracketed, a step that leaves the bracket halves it instead.
        if (std::isfinite (lo) && std::isfinite (hi) && ! (next > lo && next < hi))
            next = 0.5 * (lo + hi);
        if (next == x || (std::isfinite (lo) && std::isfinite (hi) && hi - lo < 1.0e-4))
            return x == next ? x : bestDb; // at an end the target lies beyond, or closed in

        previousX = x;
        previousF = f;
        x = next;
    }

    return bestDb;
}

} // namespace render
