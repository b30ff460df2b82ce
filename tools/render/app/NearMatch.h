#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** Lower-case letters and digits only: "Side-chain HPF" and "sidechain hpf" both become
    "sidechainhpf", so punctuation and spacing never decide whether a name is found. */
juce::String normaliseKey (const juce::String& text);

/** The candidates that look like `query` (equal when normalised, one containing the other, or
    a few typing slips apart), best first, at most `maxResults`. */
juce::StringArray nearMatches (const juce::String& query, const juce::StringArray& candidates, int maxResults = 5);

/** "did you mean A, B or C?" for a non-empty list, otherwise `fallback`. */
juce::String suggestionText (const juce::StringArray& matches, const juce::String& fallback);

} // namespace render
