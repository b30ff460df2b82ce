/*
 * Judges a finished file against its loudness target and true-peak ceiling, using the
 * LoudnessOutcome in its report. finishWarnings words each broken promise in full for the error
 * stream, while finishResult boils the same two tests down to one word for the table. Both give
 * nothing when no finish was applied.
 */
#include "report/FinishWarning.h"

#include "report/TextFormat.h"

#include <cmath>

namespace render
{
namespace
{
    juce::String decibels (double db, int decimals = 2) { return juce::String (db, decimals); }
}

juce::StringArray finishWarnings (const FileReport& report)
{
    juce::StringArray warnings;
    const auto& o = report.figures.loudness;
    if (! report.ok || ! o.applied)
        return warnings;

    const auto asRead = juce::String (report.lossyOutput ? "decoded" : "as written");

    if (! o.ceilingHeld())
        warnings.add (report.out.quoted() + ": true peak " + decibels (report.figures.output.truePeakDbtp) + " dBTP (" + asRead
                      + ") stays " + decibels (o.overCeilingDb) + " dB over the " + decibels (o.target.ceilingDbtp, 1)
                      + " dBTP ceiling after " + juce::String (o.finishes) + " finishes; a lower --true-peak holds it");

    // Tested apart from the ceiling, so one file can give two warnings. missedByLu is signed: -1.5
    // reads as "by 1.50 LU, under it".
    if (o.missedByLu != 0.0)
        warnings.add (report.out.quoted() + ": loudness " + lufsText (report.figures.output.integratedLufs) + " (" + asRead
                      + ") misses the " + decibels (o.target.lufs, 1) + " LUFS target by " + decibels (std::abs (o.missedByLu))
                      + " LU, " + (o.missedByLu < 0.0 ? "under" : "over") + " it (tolerance " + decibels (o.toleranceLu(), 1) + " LU; the limiter took up to "
                      + decibels (-o.limiterMaxDb, 1) + " dB under the " + decibels (o.target.ceilingDbtp, 1)
                      + " dBTP ceiling)");

    return warnings;
}

void warnIfFinishMissed (std::ostream& err, const FileReport& report)
{
    for (const auto& warning : finishWarnings (report))
        err << "kdv-render: warning: " << warning << std::endl;
}

juce::String finishResult (const LoudnessOutcome& outcome)
{
    if (! outcome.applied)
        return {};
    // The ceiling comes first, so a file that broke both promises reads "over" here, while
    // finishWarnings lists both.
    if (! outcome.ceilingHeld())
        return "over";
    return outcome.missedByLu != 0.0 ? "missed" : juce::String();
}

} // namespace render
