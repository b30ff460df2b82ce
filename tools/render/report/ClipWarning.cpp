/*
 * Turns a report's count of samples over full scale into one line on the error stream. clipWarning
 * returns an empty string when there is nothing to say, and warnIfClipped prints only a non-empty
 * one.
 */
#include "report/ClipWarning.h"

#include <iostream>

namespace render
{

juce::String overFullScaleText (bool lossyOutput, bool floatOutput, bool wavOutput)
{
    // Lossy is tested first because a lossy report may have floatOutput set as well, and would
    // then get advice about --float.
    if (lossyOutput)
        return "decoded from the encoded file; a player may clip them (--true-peak holds them)";
    if (floatOutput)
        return "kept by --float; a 24-bit file would clip them";
    return wavOutput ? "clipped; --float keeps them" : "clipped; --true-peak or a lower output gain (--set output=...) holds them";
}

juce::String clipWarning (const FileReport& report)
{
    const auto over = report.figures.samplesOverFullScale;

    if (! report.ok || over == 0)
        return {};

    return report.out.quoted() + ": " + juce::String (over) + (over == 1 ? " sample over full scale was " : " samples over full scale were ")
         + overFullScaleText (report.lossyOutput, report.floatOutput, report.wavOutput);
}

void warnIfClipped (std::ostream& err, const FileReport& report)
{
    if (const auto warning = clipWarning (report); warning.isNotEmpty())
        err << "kdv-render: warning: " << warning << std::endl;
}

} // namespace render
