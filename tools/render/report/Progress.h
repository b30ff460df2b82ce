#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** A one-line progress bar on stderr, redrawn at most ten times a second. Draws nothing
    when disabled (quiet, or stderr is not a terminal), so logs and pipes stay clean. */
class Progress
{
public:
    Progress (juce::int64 totalFrames, double sampleRate, bool enabled);
    ~Progress() { finish(); }

    /** True when stderr is a terminal. */
    static bool stderrIsTerminal();

    void update (juce::int64 framesDone);

    /** Erases the bar. */
    void finish();

private:
    void draw (juce::int64 framesDone);

    juce::int64 total;
    double rate;
    bool enabled;
    bool drawn = false;
    juce::uint32 lastDrawMs = 0;
};

} // namespace render
