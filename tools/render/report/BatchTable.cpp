/*
 * Builds the text summary of a batch: a line of counts, a table with one row per report, a key to
 * the columns, and notes on resampling and channels. A first pass over the reports settles the
 * column widths and which optional columns appear, so this must be complete before the header is
 * written. Header and rows then add the same cells in the same order, which keeps them aligned.
 */
#include "report/BatchTable.h"

#include "report/FinishWarning.h"

#include <cmath>
#include <map>

namespace render
{
namespace
{
    juce::String lufs (double value)
    {
        // Integrated loudness ignores blocks below -70 LUFS, so a signal with none above that has
        // no finite value.
        return std::isfinite (value) ? juce::String (value, 1) : juce::String ("<-70");
    }

    juce::String peak (float db)
    {
        // Treats -120 dB as the floor at or below which a file counts as silent.
        return db <= -120.0f ? juce::String ("silent") : juce::String (db, 1);
    }

    // The result of a file that was not rendered.
    juce::String resultWord (const FileReport& r)
    {
        return r.status == FileReport::Status::failed ? juce::String ("FAILED") : statusText (r.status);
    }
}

juce::String batchTable (const std::vector<FileReport>& reports, const juce::String& settings)
{
    // The starting widths are those of the headings "file" and "result"; longer entries widen
    // them.
    int nameWidth = 4;
    int resultWidth = 6;
    bool finished = false; // a loudness target or ceiling: gain and limiter columns
    bool severalFormats = false;
    std::map<FileReport::Status, int> counts;

    for (const auto& r : reports)
    {
        ++counts[r.status];
        // One file with a target or ceiling is enough to give the whole table the extra columns,
        // and likewise one differing format for the format column.
        finished = finished || r.figures.loudness.applied;
        severalFormats = severalFormats || r.format != reports.front().format;
        nameWidth = std::max (nameWidth, r.file.length());
        if (! r.ok)
            resultWidth = std::max (resultWidth, resultWord (r).length());
    }

    // Caps the column so that one long path cannot push the figures far to the right; longer names
    // are cut below.
    nameWidth = std::min (nameWidth, 48);

    // Pads but does not cut, so a text longer than its width shifts the rest of its row.
    const auto cell = [] (const juce::String& text, int width) { return text.paddedRight (' ', width) + "  "; };
    const auto rightCell = [] (const juce::String& text, int width) { return text.paddedLeft (' ', width) + "  "; };

    // Counts that are 0 are left out, but for the failed.
    juce::String text;
    // Looking up a status that did not occur adds it with 0, which is what prints "0 failed".
    text << "kdv-render: " << (int) reports.size() << (reports.size() == 1 ? " file, " : " files, ")
         << counts[FileReport::Status::rendered] << " rendered, ";
    if (counts[FileReport::Status::skipped] > 0)
        text << counts[FileReport::Status::skipped] << " skipped (already there), ";
    text << counts[FileReport::Status::failed] << " failed";
    if (counts[FileReport::Status::interrupted] > 0)
        text << ", " << counts[FileReport::Status::interrupted] << " interrupted";
    if (counts[FileReport::Status::notStarted] > 0)
        text << ", " << counts[FileReport::Status::notStarted] << " not started";
    text << " (" << settings << ")\n";

    text << "  " << cell ("file", nameWidth) << (severalFormats ? cell ("format", 6) : juce::String()) << cell ("result", resultWidth)
         << rightCell ("peak out", 8) << rightCell ("clipped", 7)
         << rightCell ("LUFS in", 7) << rightCell ("LUFS out", 8) << rightCell ("LRA in", 6) << rightCell ("LRA out", 7)
         << (finished ? rightCell ("TP out", 6) + rightCell ("gain", 5) + rightCell ("lim", 4) : juce::String())
         << "max GR\n";

    for (const auto& r : reports)
    {
        // Keeps the end of the path: at a width of 48, a name of 60 characters becomes three dots
        // and its last 45.
        const auto name = r.file.length() <= nameWidth ? r.file : "..." + r.file.substring (r.file.length() - nameWidth + 3);
        text << "  " << cell (name, nameWidth) << (severalFormats ? cell (r.format, 6) : juce::String());

        if (! r.ok)
        {
            // A failure's reason follows in place of the figures. trimEnd removes the padding left
            // when there is no reason.
            text << (r.status == FileReport::Status::failed ? cell (resultWord (r), resultWidth) + r.error
                                                            : resultWord (r)).trimEnd() << "\n";
            continue;
        }

        const auto& f = r.figures;
        // An empty result means there is nothing to remark on, and shows as ok.
        const auto result = finishResult (f.loudness);
        text << cell (result.isEmpty() ? juce::String ("ok") : result, resultWidth) << rightCell (peak (f.output.peakDbfs), 8) << rightCell (juce::String (r.clippedSamples()), 7)
             << rightCell (lufs (f.input.integratedLufs), 7) << rightCell (lufs (f.output.integratedLufs), 8)
             << rightCell (juce::String (f.input.loudnessRangeLu, 1), 6) << rightCell (juce::String (f.output.loudnessRangeLu, 1), 7);
        // Must add the same three columns as the header, for files without a target too. A gain of
        // 0 or more gets a plus sign, as a negative one brings its own minus; the limiter's figure
        // is negated, so -2.5 shows as 2.5.
        if (finished)
            text << rightCell (f.output.truePeakDbtp <= -120.0 ? juce::String ("silent") : juce::String (f.output.truePeakDbtp, 1), 6)
                 << rightCell ((f.loudness.gainDb >= 0.0 ? "+" : "") + juce::String (f.loudness.gainDb, 1), 5)
                 << rightCell (juce::String (-f.loudness.limiterMaxDb, 1), 4);
        text << juce::String (f.maxReductionDb, 1) << " dB\n";
    }

    text << "  (peak in dBFS; clipped: samples over full scale the file clipped; LUFS: integrated loudness;\n"
            "   LRA: loudness range in LU; GR: gain reduction"
         << (finished ? ";\n   TP: true peak in dBTP; gain: to the loudness target; lim: the true-peak limiter's max in dB;\n"
                        "   over: written, its true peak over the ceiling; missed: written, its loudness off the target" : "") << ")\n";

    // Written for each resampled report, so an input rendered to several formats can appear more
    // than once, with the rate of each output.
    for (const auto& r : reports)
        if (r.ok && r.figures.rate.resampled())
            text << "  " << r.file << ": resampled from " << juce::String (r.figures.rate.inputHz, 0) << " to "
                 << juce::String (r.figures.rate.outputHz, 0) << " Hz (" << r.figures.rate.why << ")\n";
    juce::StringArray noted; // once per input, whatever the number of formats
    // Names already in noted are passed over, so the first successful report of an input supplies
    // its channel count.
    for (const auto& r : reports)
        if (r.ok && r.channelsLeftOut && ! noted.contains (r.file))
        {
            noted.add (r.file);
            text << "  " << r.file << ": rendered whole: it has " << r.read.numChannels
                 << (r.read.numChannels == 1 ? " channel" : " channels") << ", not all --channels picks\n";
        }
    return text;
}

} // namespace render
