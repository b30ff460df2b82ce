#pragma once

#include "measure/RenderPhases.h"

#include <juce_core/juce_core.h>

namespace render
{

/** A one-line progress bar on stderr, redrawn at most ten times a second, and at once when
    the render moves to its next phase (rendering, the loudness finish, decoding or checking
    the file written), which the bar names. Draws nothing when disabled (quiet, or stderr is
    not a terminal), so logs and pipes stay clean. */
class Progress
{
public:
    Progress (double sampleRate, bool enabled);
    ~Progress() { finish(); }

    /** True when stderr is a terminal. */
    static bool stderrIsTerminal();

    void update (const PhaseProgress& progress);

    /** "rendering", "finish", "finish 2", "decoding", "checking". */
    static juce::String phaseName (const PhaseProgress& progress);

    /** Erases the bar. */
    void finish();

private:
    void draw (const PhaseProgress& progress);

    double rate;
    bool enabled;
    bool drawn = false;
    juce::uint32 lastDrawMs = 0;
    juce::String lastPhase;
};

} // namespace render
