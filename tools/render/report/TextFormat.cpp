/*
 * Formats a duration or a loudness as text with one decimal.
 */
#include "report/TextFormat.h"

#include <cmath>

namespace render
{

juce::String clockText (double seconds)
{
    if (seconds < 60.0)
        return juce::String (seconds, 1) + " s";

    const auto minutes = (int) (seconds / 60.0);
    const auto rest = seconds - 60.0 * minutes;
    // 125.3 s leaves 5.3 after 2 minutes, zero-padded to "2:05.3".
    return juce::String (minutes) + ":" + (rest < 10.0 ? "0" : "") + juce::String (rest, 1);
}

juce::String lufsText (double lufs)
{
    // Infinities and NaN take the fixed text.
    return std::isfinite (lufs) ? juce::String (lufs, 1) + " LUFS" : juce::String ("below -70 LUFS");
}

} // namespace render
