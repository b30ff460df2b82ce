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
    double limiterCeilingDbtp = -1.0; // the limiter's own ceiling: under the target's where a finish read over it
    int finishes = 0;                 // finishing passes written (more where one was corrected)
    double overCeilingDb = 0.0;       // how far the written file's true peak stays over the ceiling (0: held)
    double missedByLu = 0.0;          // the written file's loudness minus the target, where beyond the tolerance

    /** The tolerance a written file's loudness is held to: 0.1 LU where the limiter took
        under 0.5 dB, 0.5 LU where it had to take more. */
    double toleranceLu() const noexcept { return limiterMaxDb > -0.5 ? 0.1 : 0.5; }
    bool ceilingHeld() const noexcept { return overCeilingDb <= 0.0; }
};

} // namespace render
