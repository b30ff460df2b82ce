#pragma once

#include "report/FileReport.h"

#include <ostream>

namespace render
{

/** The warning for an output with samples beyond full scale, without the program's prefix
    ("\"out.wav\": 120 samples over full scale were clipped; --float keeps them"); empty
    when there were none. Printed on stderr in every mode. */
juce::String clipWarning (const FileReport& report);

/** What happened to samples beyond full scale in such a file, and advice that works for
    its format: "clipped; --float keeps them" for a WAV, a lower --true-peak or output gain
    for the others (--float is for WAV only). */
juce::String overFullScaleText (bool lossyOutput, bool floatOutput, bool wavOutput);

/** Prints the warning, if any, as one line on `err` (stderr): in every mode, as --quiet
    silences the summary and the progress, not warnings. */
void warnIfClipped (std::ostream& err, const FileReport& report);

} // namespace render
