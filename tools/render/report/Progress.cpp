/*
 * Draws the bar by rewriting one terminal line: update decides whether a redraw is due, draw
 * writes the line and finish erases it. The drawn flag ties them together: draw sets it and finish
 * clears it, so a second finish does nothing and an update after a finish draws at once.
 */
#include "report/Progress.h"

#include "report/TextFormat.h"

#include <cstdio>
#include <unistd.h>

namespace render
{

Progress::Progress (double sampleRate, bool isEnabled) : rate (sampleRate), enabled (isEnabled)
{
}

juce::String Progress::phaseName (const PhaseProgress& p)
{
    switch (p.phase)
    {
        case RenderPhase::rendering: return "rendering";
        case RenderPhase::finish:    return p.pass > 1 ? "finish " + juce::String (p.pass) : juce::String ("finish");
        case RenderPhase::decoding:  return "decoding";
        case RenderPhase::checking:  return "checking";
    }
    return {};
}

bool Progress::stderrIsTerminal()
{
    return ::isatty (STDERR_FILENO) != 0;
}

void Progress::update (const PhaseProgress& progress)
{
    if (! enabled)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    const auto phase = phaseName (progress);

    // All four conditions must hold to skip a draw, so a new phase shows at once and a phase's
    // completed state is not dropped. The unsigned difference stays right when the millisecond
    // counter wraps to zero.
    if (drawn && phase == lastPhase && now - lastDrawMs < 100 && progress.done < progress.total)
        return;

    lastDrawMs = now;
    lastPhase = phase;
    draw (progress);
}

void Progress::draw (const PhaseProgress& progress)
{
    constexpr int width = 30;
    const auto total = progress.total;
    // A total of 0 gives a full bar instead of a division by zero. The cast below rounds down: a
    // quarter done fills 7 of 30 cells, and the last cell fills only at the end.
    const double fraction = total > 0 ? juce::jlimit (0.0, 1.0, (double) progress.done / (double) total) : 1.0;
    const auto filled = (int) (fraction * width);

    // The phase's name padded to the longest, so the bar stays in place; the line's end erased,
    // as a phase's line may be shorter than the last.
    const auto line = "\r  " + phaseName (progress).paddedRight (' ', 9) + " [" + juce::String::repeatedString ("#", filled)
                    + juce::String::repeatedString ("-", width - filled) + "] "
                    + juce::String (juce::roundToInt (100.0 * fraction)).paddedLeft (' ', 3) + "%  "
                    + clockText ((double) progress.done / rate) + " / " + clockText ((double) total / rate)
                    + (progress.encodes ? "  encoding" : "") + "  \033[K";

    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
    drawn = true;
}

void Progress::finish()
{
    if (! enabled || ! drawn)
        return;

    std::fputs ("\r\033[K", stderr);
    std::fflush (stderr);
    drawn = false;
}

} // namespace render
