#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** m:ss.s, or s.s for under a minute. */
juce::String clockText (double seconds);

/** A loudness in LUFS, or "below -70 LUFS" when it fell under the gate (silence). */
juce::String lufsText (double lufs);

} // namespace render
