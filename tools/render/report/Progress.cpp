#include "report/Progress.h"

#include "report/TextFormat.h"

#include <cstdio>
#include <unistd.h>

namespace render
{

Progress::Progress (juce::int64 totalFrames, double sampleRate, bool isEnabled)
    : total (totalFrames), rate (sampleRate), enabled (isEnabled)
{
}

bool Progress::stderrIsTerminal()
{
    return ::isatty (STDERR_FILENO) != 0;
}

void Progress::update (juce::int64 framesDone)
{
    if (! enabled)
        return;

    const auto now = juce::Time::getMillisecondCounter();

    if (drawn && now - lastDrawMs < 100 && framesDone < total)
        return;

    lastDrawMs = now;
    draw (framesDone);
}

void Progress::draw (juce::int64 framesDone)
{
    constexpr int width = 30;
    const double fraction = total > 0 ? juce::jlimit (0.0, 1.0, (double) framesDone / (double) total) : 1.0;
    const auto filled = (int) (fraction * width);

    const auto line = "\r  rendering [" + juce::String::repeatedString ("#", filled)
                    + juce::String::repeatedString ("-", width - filled) + "] "
                    + juce::String (juce::roundToInt (100.0 * fraction)).paddedLeft (' ', 3) + "%  "
                    + clockText ((double) framesDone / rate) + " / " + clockText ((double) total / rate) + "  ";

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
