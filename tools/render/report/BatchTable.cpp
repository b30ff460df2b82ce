#include "report/BatchTable.h"

#include "report/FinishWarning.h"

#include <cmath>

namespace render
{
namespace
{
    juce::String lufs (double value)
    {
        return std::isfinite (value) ? juce::String (value, 1) : juce::String ("<-70");
    }

    juce::String peak (float db)
    {
        return db <= -120.0f ? juce::String ("silent") : juce::String (db, 1);
    }
}

juce::String batchTable (const std::vector<FileReport>& reports, const juce::String& settings)
{
    int failed = 0;
    int nameWidth = 4;
    bool finished = false; // a loudness target or ceiling: gain and limiter columns

    for (const auto& r : reports)
    {
        failed += r.ok ? 0 : 1;
        finished = finished || r.figures.loudness.applied;
        nameWidth = std::max (nameWidth, r.file.length());
    }

    nameWidth = std::min (nameWidth, 48);

    const auto cell = [] (const juce::String& text, int width) { return text.paddedRight (' ', width) + "  "; };
    const auto rightCell = [] (const juce::String& text, int width) { return text.paddedLeft (' ', width) + "  "; };

    juce::String text;
    text << "kdv-render: " << (int) reports.size() << (reports.size() == 1 ? " file, " : " files, ")
         << (int) reports.size() - failed << " rendered, " << failed << " failed (" << settings << ")\n";

    text << "  " << cell ("file", nameWidth) << cell ("result", 6) << rightCell ("peak out", 8) << rightCell ("clipped", 7)
         << rightCell ("LUFS in", 7) << rightCell ("LUFS out", 8) << rightCell ("LRA in", 6) << rightCell ("LRA out", 7)
         << (finished ? rightCell ("TP out", 6) + rightCell ("gain", 5) + rightCell ("lim", 4) : juce::String())
         << "max GR\n";

    for (const auto& r : reports)
    {
        const auto name = r.file.length() <= nameWidth ? r.file : "..." + r.file.substring (r.file.length() - nameWidth + 3);
        text << "  " << cell (name, nameWidth);

        if (! r.ok)
        {
            text << cell ("FAILED", 6) << r.error << "\n";
            continue;
        }

        const auto& f = r.figures;
        const auto result = finishResult (f.loudness);
        text << cell (result.isEmpty() ? juce::String ("ok") : result, 6) << rightCell (peak (f.output.peakDbfs), 8) << rightCell (juce::String (r.clippedSamples()), 7)
             << rightCell (lufs (f.input.integratedLufs), 7) << rightCell (lufs (f.output.integratedLufs), 8)
             << rightCell (juce::String (f.input.loudnessRangeLu, 1), 6) << rightCell (juce::String (f.output.loudnessRangeLu, 1), 7);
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

    for (const auto& r : reports)
        if (r.ok && r.figures.rate.resampled())
            text << "  " << r.file << ": resampled from " << juce::String (r.figures.rate.inputHz, 0) << " to "
                 << juce::String (r.figures.rate.outputHz, 0) << " Hz (" << r.figures.rate.why << ")\n";
    return text;
}

} // namespace render
