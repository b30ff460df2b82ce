#include "loudness/GainSearch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace render
{
namespace
{
    struct Point
    {
        double gainDb, miss; // miss: LUFS over the target (negative: short of it)
    };
}

double searchGainDb (const std::function<LoudnessAtGain (double)>& loudnessAt, double targetLufs, double startDb,
                     double lowestDb, double highestDb, double toleranceLu, int maxCalls)
{
    std::vector<Point> seen;
    double slope = std::nan ("");
    const auto miss = [&] (double gainDb)
    {
        const auto at = loudnessAt (gainDb);
        const double m = std::isfinite (at.lufs) ? at.lufs - targetLufs : -HUGE_VAL; // silence is short of any target
        seen.push_back ({ gainDb, m });
        slope = at.slope;
        return m;
    };
    const auto best = [&]
    {
        return std::min_element (seen.begin(), seen.end(), [] (const Point& a, const Point& b)
                                 { return std::abs (a.miss) < std::abs (b.miss); })->gainDb;
    };
    const auto clampGain = [&] (double g) { return std::clamp (g, lowestDb, highestDb); };

    // Newton steps from the start, by the slope given or else the secant's (the first step
    // without either assumes a gain moves the loudness one for one, as it does where nothing
    // is limited). Usually done in two or three.
    double x0 = clampGain (startDb), f0 = miss (x0);
    if (std::abs (f0) <= toleranceLu)
        return x0;
    if (std::isfinite (f0))
    {
        double previousX = x0, previousF = f0;
        bool havePrevious = false;
        for (int step = 0; step < 6 && (int) seen.size() < maxCalls; ++step)
        {
            // The slope given for the first step; then the secant's, which also sees what
            // the slope leaves out (the gate moving), where it is usable.
            double s = slope;
            if (havePrevious)
            {
                const double secant = (f0 - previousF) / (x0 - previousX);
                if (std::isfinite (secant) && secant > 0.0)
                    s = secant;
            }
            if (! (std::isfinite (s) && s > 0.0))
                s = havePrevious ? s : 1.0;
            if (! std::isfinite (s) || s < 0.02)
                break; // flat or falling here: the limiter or the gate dominates

            const double x1 = clampGain (x0 - f0 / std::min (s, 2.0));
            if (x1 == x0)
                break;
            const double f1 = miss (x1);
            if (std::abs (f1) <= toleranceLu)
                return x1;
            if ((f1 > 0.0) != (f0 > 0.0) && std::abs (f1) > std::abs (f0))
                break; // overshot by more than it gained: bracket instead

            previousX = x0; previousF = f0; havePrevious = true;
            x0 = x1; f0 = f1;
        }
    }

    // Bracket the target between two gains seen, or by steps doubling from the nearest.
    const auto bracket = [&] (double& lo, double& flo, double& hi, double& fhi)
    {
        std::vector<Point> sorted (seen);
        std::sort (sorted.begin(), sorted.end(), [] (const Point& a, const Point& b) { return a.gainDb < b.gainDb; });
        for (size_t i = sorted.size(); i-- > 1;)
            if (sorted[i - 1].miss < 0.0 && sorted[i].miss > 0.0)
            {
                lo = sorted[i - 1].gainDb; flo = sorted[i - 1].miss;
                hi = sorted[i].gainDb; fhi = sorted[i].miss;
                return true;
            }
        return false;
    };

    double lo = 0, flo = 0, hi = 0, fhi = 0;
    if (! bracket (lo, flo, hi, fhi))
    {
        const bool louder = seen.back().miss < 0.0;
        double x = louder ? std::max_element (seen.begin(), seen.end(), [] (auto& a, auto& b) { return a.gainDb < b.gainDb; })->gainDb
                          : std::min_element (seen.begin(), seen.end(), [] (auto& a, auto& b) { return a.gainDb < b.gainDb; })->gainDb;
        double stepDb = 1.0;
        for (;;)
        {
            if ((int) seen.size() >= maxCalls)
                return best();
            if (louder ? x >= highestDb : x <= lowestDb)
                return x; // the target lies beyond the gains allowed: the nearest end
            x = clampGain (louder ? x + stepDb : x - stepDb);
            if (std::abs (miss (x)) <= toleranceLu)
                return x;
            if (bracket (lo, flo, hi, fhi))
                break;
            stepDb *= 2.0;
        }
    }

    // flo < 0 < fhi. False position, halving the kept end's miss when the same end moves
    // twice running (the Illinois method), so a curved loudness cannot stall it.
    int lastMoved = 0; // -1: lo, +1: hi
    while ((int) seen.size() < maxCalls && hi - lo > 1.0e-4)
    {
        double next = std::isfinite (flo) ? (lo * fhi - hi * flo) / (fhi - flo) : 0.5 * (lo + hi);
        if (! (next > lo && next < hi))
            next = 0.5 * (lo + hi);

        const double f = miss (next);
        if (std::abs (f) <= toleranceLu)
            return next;

        if (f < 0.0)
        {
            lo = next; flo = f;
            if (lastMoved < 0)
                fhi *= 0.5;
            lastMoved = -1;
        }
        else
        {
            hi = next; fhi = f;
            if (lastMoved > 0)
                flo *= 0.5;
            lastMoved = 1;
        }
    }

    return best();
}

} // namespace render
