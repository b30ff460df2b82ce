#pragma once

#include <cmath>

namespace render
{

/** What the user asked of the finished file's level: an integrated loudness (or none, to
    hold only the ceiling) and a true-peak ceiling. */
struct LoudnessTarget
{
    double lufs = std::nan ("");   // NaN: no loudness target, the ceiling alone
    double ceilingDbtp = -1.0;

    bool hasLoudness() const noexcept { return ! std::isnan (lufs); }
};

/** What finishing did: the one gain applied to the whole render, and what the limiter took. */
struct LoudnessOutcome
{
    bool applied = false;
    LoudnessTarget target;
    double renderedLufs = -HUGE_VAL; // the compressor's output before the gain
    double gainDb = 0.0;
    double limiterMaxDb = 0.0;       // the limiter's deepest reduction (0 or negative)
    double limiterShare = 0.0;       // share of the frames it reduced, 0 to 1
};

} // namespace render
