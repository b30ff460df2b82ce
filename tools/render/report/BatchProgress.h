#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace render
{

/** The batch's progress display on stderr: one line per file being rendered, with its
    phase and that phase's bar, and a line for the whole batch, whose bar never goes back. Redrawn in place at most ten times a second; draws
    nothing when disabled (quiet, or stderr is not a terminal). Only one thread may use it. */
class BatchProgress
{
public:
    struct Running
    {
        juce::String name;
        juce::String phase;          // "rendering", "finish", ...
        double phaseFraction = 0.0;  // of the phase, for the file's bar
        double fileFraction = 0.0;   // of the whole file, for the batch's bar
    };

    BatchProgress (int numFiles, bool enabled);
    ~BatchProgress() { clear(); }

    void update (const std::vector<Running>& running, int filesDone);

    /** Erases the display, e.g. before another line is printed; the next update redraws it. */
    void clear();

private:
    int total;
    bool enabled;
    int linesDrawn = 0;
    juce::uint32 lastDrawMs = 0;
};

} // namespace render
