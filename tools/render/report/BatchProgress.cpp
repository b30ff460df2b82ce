/*
 * Shows the progress of a batch as a block of lines on stderr that is redrawn in place. update
 * builds the whole text first, has clear remove the previous block, and then writes the new one.
 * linesDrawn links the two: it tells clear how far to move up, and 0 means nothing is on screen.
 */
#include "report/BatchProgress.h"

#include <cstdio>

namespace render
{
namespace
{
    juce::String bar (double fraction)
    {
        constexpr int width = 24;
        // Rounds down, so 0.999 fills 23 of the 24 places and shows 99 %.
        const auto filled = (int) (juce::jlimit (0.0, 1.0, fraction) * width);
        return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
             + juce::String ((int) (100.0 * juce::jlimit (0.0, 1.0, fraction))).paddedLeft (' ', 3) + "%"; // 100 % only when done
    }

    // Long paths keep their end, which tells the files apart.
    juce::String fitted (const juce::String& name, int width)
    {
        // A 40-character name in a width of 32 becomes three dots and its last 29 characters.
        return name.length() <= width ? name.paddedRight (' ', width) : "..." + name.substring (name.length() - width + 3);
    }
}

BatchProgress::BatchProgress (int numFiles, bool isEnabled) : total (numFiles), enabled (isEnabled)
{
}

void BatchProgress::update (const std::vector<Running>& running, int filesDone)
{
    if (! enabled)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction stays right when the millisecond counter wraps. After a clear the limit
    // does not apply, so the display returns at once.
    if (linesDrawn > 0 && now - lastDrawMs < 100)
        return;

    lastDrawMs = now;

    // Finished files count 1 and running ones their fraction: 1 done and two at 0.5 out of 4 make
    // 50 %.
    double sum = filesDone;
    juce::String text;

    for (const auto& r : running)
    {
        text << "  " << fitted (r.name, 32) << " " << r.phase.paddedRight (' ', 9) << " " << bar (r.phaseFraction) << "\n";
        sum += r.fileFraction;
    }

    text << "  " << fitted ("all " + juce::String (total) + " files", 32) << " " << juce::String().paddedRight (' ', 9) << " " << bar (total > 0 ? sum / total : 1.0)
         << "  " << filesDone << " done\n";

    clear();
    std::fputs (text.toRawUTF8(), stderr);
    std::fflush (stderr);
    // Set only after clear has used the old count; the extra line is the batch's own.
    linesDrawn = (int) running.size() + 1;
}

void BatchProgress::clear()
{
    if (! enabled || linesDrawn == 0)
        return;

    // Up to the first line drawn, then erase to the end of the screen.
    std::fprintf (stderr, "\033[%dA\r\033[J", linesDrawn);
    std::fflush (stderr);
    linesDrawn = 0;
}

} // namespace render
