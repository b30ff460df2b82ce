#pragma once

#include "report/FileReport.h"

#include <ostream>

namespace render
{

/** The warnings for a finished file that broke the word its options gave, without the
    program's prefix: its true peak stayed over the ceiling, or its loudness missed the
    target by more than the tolerance. None when it kept it. */
juce::StringArray finishWarnings (const FileReport& report);

/** Prints each, one line on `err` (stderr): in every mode, as --quiet silences the summary
    and the progress, not warnings. */
void warnIfFinishMissed (std::ostream& err, const FileReport& report);

/** The batch table's result for a file written that broke that word: "over" (the ceiling),
    "missed" (the target); empty when it kept it. */
juce::String finishResult (const LoudnessOutcome& outcome);

} // namespace render
