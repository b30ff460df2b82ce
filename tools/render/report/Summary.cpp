/*
 * Builds the text summary of one finished render as labelled rows. summaryText sets the order and
 * draws on two helpers that can also be called alone: finishText describes what the loudness
 * finish did, and wallTimeText splits the elapsed time into phases. Nothing is printed here; each
 * function returns a string made from the figures it is given. Rows for the loudness finish,
 * clipping, tags, plot and snapshot appear only when there is something to show.
 */
#include "report/Summary.h"

#include "measure/Figures.h"
#include "report/ClipWarning.h"
#include "report/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace render
{
namespace
{
    juce::String level (float db)
    {
        // Anything at or below -120 dB reads "silent", which also covers the minus infinity of
        // digital silence.
        return db <= -120.0f ? juce::String ("silent") : juce::String (db, 1) + " dBFS";
    }

    juce::String levels (const LevelFigures& f)
    {
        // The note on a short file needs a finite loudness as well, since without one there is no
        // measured value to explain. True peak uses the same -120 floor as level, but has its own
        // unit.
        return "peak " + level (f.peakDbfs) + ", RMS " + level (f.rmsDbfs) + "; loudness " + lufsText (f.integratedLufs)
             + (f.loudnessOfWholeLength && std::isfinite (f.integratedLufs)
                    ? " (shorter than a 400 ms block: over its whole length as one)" : "")
             + ", range " + juce::String (f.loudnessRangeLu, 1) + " LU, true peak "
             + (f.truePeakDbtp <= -120.0 ? juce::String ("silent") : juce::String (f.truePeakDbtp, 1) + " dBTP");
    }

    juce::String row (const juce::String& name, const juce::String& value)
    {
        // The labels used below have at most nine characters, so padding to 12 keeps the values in
        // one column. A longer label would push its own value out of line.
        return "  " + name.paddedRight (' ', 12) + value + "\n";
    }
}

// Joins its clauses in a fixed order: target and gain, ceiling, limiter, repeated finishes, then
// any promise broken. With only a ceiling set, the text starts at the ceiling.
juce::String finishText (const LoudnessOutcome& o)
{
    juce::String text;
    if (o.target.hasLoudness())
    {
        text << "target " << juce::String (o.target.lufs, 1) << " LUFS";
        // A render with no finite loudness has no starting point for a gain, so the text says that
        // none was applied. The plus sign is added by hand because juce::String writes only a
        // minus.
        if (std::isfinite (o.renderedLufs))
            text << ", gain " << (o.gainDb >= 0.0 ? "+" : "") << juce::String (o.gainDb, 1) << " dB from " << lufsText (o.renderedLufs);
        else
            text << ", no gain: the render stayed below the -70 LUFS gate";
        text << "; ";
    }
    text << "ceiling " << juce::String (o.target.ceilingDbtp, 1) << " dBTP, ";
    // limiterMaxDb is negative when the limiter acted and is shown as a positive reduction. A
    // share under a tenth keeps one decimal, so 0.034 reads "3.4%" and 0.34 reads "34%"; short
    // bursts would otherwise round to 0%.
    if (o.limiterMaxDb < 0.0)
        text << "limiter max " << juce::String (-o.limiterMaxDb, 1) << " dB, "
             << (o.limiterShare < 0.1 ? juce::String (100.0 * o.limiterShare, 1) : juce::String (juce::roundToInt (100.0 * o.limiterShare)))
             << "% of the time";
    else
        text << "the limiter never acted";
    if (o.finishes > 1)
        text << "; finished " << o.finishes << " times";
    // Appears only when the limiter ran with a ceiling below the one asked for.
    if (o.limiterCeilingDbtp < o.target.ceilingDbtp)
        text << ", the limiter's ceiling lowered to " << juce::String (o.limiterCeilingDbtp, 2)
             << " dBTP so meters read the file under the ceiling";
    if (! o.ceilingHeld())
        text << "; OVER the ceiling by " << juce::String (o.overCeilingDb, 2) << " dB";
    if (o.missedByLu != 0.0)
        text << "; MISSED the target by " << juce::String (std::abs (o.missedByLu), 2) << " LU ("
             << (o.missedByLu < 0.0 ? "under" : "over") << " it)";
    return text;
}

juce::String wallTimeText (double wallSeconds, const PhaseTimes& t)
{
    // In hundredths, so the parts shown add up to the whole shown; what no phase took
    // (setting up, committing the file, copying it to standard output) is the rest.
    const auto hundredths = [] (double seconds) { return juce::roundToInt (seconds * 100.0); };
    // Splits whole hundredths without going back to floating point: 1205 gives "12.05", the
    // padding supplying the zero. It expects a value that is not negative.
    const auto shown = [] (int h) { return juce::String (h / 100) + "." + juce::String (h % 100).paddedLeft ('0', 2); };
    const auto cpu = [] (double seconds) { return juce::String (seconds, 2) + " s CPU"; };

    struct Part { juce::String name; int h; juce::String detail; };
    // Opening and rendering are listed even at zero, so the vector is never empty; the search for
    // the largest part below dereferences its result and relies on that. Later phases join only if
    // they ran.
    std::vector<Part> parts { { "opening", hundredths (t.openSeconds), {} }, { "rendering", hundredths (t.renderSeconds), {} } };
    if (t.predictSeconds > 0.0)
        parts.push_back ({ "finding the gain", hundredths (t.predictSeconds), {} });
    if (t.finishes > 0)
        parts.push_back ({ "finish", hundredths (t.finishSeconds),
                           (t.finishes > 1 ? juce::String (t.finishes) + " passes: " : juce::String())
                               + "limiter " + cpu (t.limiterCpuSeconds) + ", writing and encoding " + cpu (t.writeCpuSeconds) });
    if (t.decodes > 0)
        parts.push_back ({ "decoding the file written", hundredths (t.decodeSeconds),
                           t.decodes > 1 ? juce::String (t.decodes) + " times" : juce::String() });
    if (t.checkSeconds > 0.0)
        parts.push_back ({ "reading it back", hundredths (t.checkSeconds), {} });

    const auto whole = hundredths (wallSeconds);
    int sum = 0;
    for (const auto& p : parts)
        sum += p.h;

    // A part rounded up may pass the whole by a hundredth or two: the largest gives it back.
    auto rest = whole - sum;
    // For example, 0.337 s and 0.667 s round to 34 and 67, one more than the 100 of a 1.004 s
    // whole. The larger part drops to 66, and the line reads 1.00 = 0.34 + 0.66 + 0.00.
    if (rest < 0)
    {
        std::max_element (parts.begin(), parts.end(), [] (const Part& a, const Part& b) { return a.h < b.h; })->h += rest;
        rest = 0;
    }

    juce::String text = shown (whole) + " s = ";
    for (const auto& p : parts)
        text << p.name << " " << shown (p.h) << (p.detail.isEmpty() ? juce::String() : " (" + p.detail + ")") << " + ";
    return text + "the rest " + shown (rest);
}

juce::String summaryText (const SummaryInfo& info, const FileFigures& stats)
{
    // The duration comes from the frame count, and is 0 when the rate is not positive. The speed
    // row below reuses it.
    const double seconds = info.sampleRate > 0 ? (double) info.frames / info.sampleRate : 0.0;
    juce::String text;

    text << "kdv-render: " << info.inputName << " -> " << info.outputName << "\n";
    text << row ("settings", info.settings);
    const auto& rate = stats.rate;
    text << row ("audio", juce::String (info.sampleRate, 0) + " Hz, " + (info.numChannels == 1 ? "mono" : "stereo")
                          + ", " + clockText (seconds) + " (" + juce::String (info.frames) + " frames)"
                          + (rate.resampled() ? ", resampled from " + juce::String (rate.inputHz, 0) + " Hz (" + rate.why + ")" : juce::String())
                          + "; in " + info.inputFormat + ", out " + info.outputFormat);
    text << row ("input", levels (stats.input));
    text << row ("output", levels (stats.output));

    if (stats.loudness.applied)
        text << row ("loudness", finishText (stats.loudness));

    // Input against output loudness range: the plainest figure of what the compression did.
    const auto narrower = stats.input.loudnessRangeLu - stats.output.loudnessRangeLu;
    // The sign of the difference picks the word and the number is shown without it: 12.0 LU in and
    // 8.5 LU out give "3.5 LU narrower". No change counts as narrower.
    text << row ("range", juce::String (stats.input.loudnessRangeLu, 1) + " LU in, " + juce::String (stats.output.loudnessRangeLu, 1)
                          + " LU out (" + juce::String (std::abs (narrower), 1) + " LU " + (narrower >= 0.0 ? "narrower" : "wider") + ")");

    juce::String reduction = "max " + juce::String (stats.maxReductionDb, 1) + " dB";
    // The mean covers only the time above the threshold, so it is left out when there was none.
    if (stats.fractionAboveThreshold > 0.0)
        reduction << ", mean " << juce::String (stats.meanReductionDb, 1) << " dB while above the threshold ("
                  << juce::String (stats.thresholdDb, 1) << " dB, " << juce::roundToInt (100.0 * stats.fractionAboveThreshold)
                  << "% of the time)";
    else
        reduction << "; the input never rose above the threshold (" << juce::String (stats.thresholdDb, 1) << " dB)";
    text << row ("reduction", reduction);

    // Resampling changes the number of frames but not the time they last: one second is 44100
    // frames at 44.1 kHz and 48000 at 48 kHz. Only "duration" is then true.
    text << row ("latency", juce::String (info.latency) + " samples compensated (output aligned with the input, same "
                            + (rate.resampled() ? "duration)" : "length)"));

    if (stats.samplesOverFullScale > 0)
        text << row ("clipping", juce::String (stats.samplesOverFullScale) + " samples over full scale were "
                                 + overFullScaleText (info.lossyOutput, info.floatOutput, info.wavOutput));

    // Seconds of audio per second of wall time: 180 s done in 2.5 s is 72x. Below 10 a decimal is
    // kept, and a wall time of zero gives 0 rather than a division by zero.
    const auto speed = info.wallSeconds > 0 ? seconds / info.wallSeconds : 0.0;
    text << row ("speed", (speed < 10 ? juce::String (speed, 1) : juce::String (juce::roundToInt (speed))) + "x real time (" + juce::String (info.wallSeconds, 2)
                          + " s wall; processing " + juce::String (info.processCpuSeconds, 2) + " s CPU, "
                          + juce::String (info.ioWaitSeconds, 2) + " s waiting for reading/writing)");
    text << row ("wall time", wallTimeText (info.wallSeconds, info.phases));

    if (info.tags.isNotEmpty())
        text << row ("tags", info.tags);

    if (info.plotPath.isNotEmpty())
        text << row ("plot", info.plotPath);

    if (info.snapshotPath.isNotEmpty())
        text << row ("snapshot", info.snapshotPath);

    return text;
}

} // namespace render
