#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace render
{

class RenderObserver;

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

/** The gain that brings audio measured at `renderedLufs` to the target: 0 without a target
    or for audio below the gate, which no gain can be measured for. */
double loudnessGainDb (const LoudnessTarget& target, double renderedLufs) noexcept;

/** The second pass: reads the staged first-pass render from `staged` (float samples), applies
    `gainDb` and the true-peak limiter (its look-ahead compensated, so the output stays
    aligned and as long), and writes the result to `writer`. `observers` see the finished
    frames as written. Memory stays flat whatever the length. Returns the limiter's figures
    in `outcome`. Throws a RenderError (output, or interrupted when `cancel` is set). */
void finishLoudness (juce::AudioFormatReader& staged, juce::AudioFormatWriter& writer, double gainDb, double ceilingDbtp,
                     const std::atomic<bool>* cancel, const std::vector<RenderObserver*>& observers, LoudnessOutcome& outcome);

} // namespace render
