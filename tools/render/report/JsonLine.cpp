#include "report/JsonLine.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace render
{
namespace
{
    // Two decimals are finer than any of the figures means; non-finite (a loudness below the
    // gate) becomes null. The library writes the shortest text that reads back the same number.
    nlohmann::ordered_json number (double value)
    {
        if (! std::isfinite (value))
            return nullptr;

        return std::round (value * 100.0) / 100.0 + 0.0; // + 0.0: a peak a hair below 0 dBFS reads 0, not -0
    }

    nlohmann::ordered_json levels (const LevelFigures& f)
    {
        return nlohmann::ordered_json { { "peak_dbfs", number (f.peakDbfs) },
                 { "rms_dbfs", number (f.rmsDbfs) },
                 { "integrated_lufs", number (f.integratedLufs) },
                 { "loudness_range_lu", number (f.loudnessRangeLu) },
                 { "true_peak_dbtp", number (f.truePeakDbtp) } };
    }
}

juce::String jsonLine (const FileReport& report)
{
    // ordered_json keeps the fields in the order written: file and out first.
    nlohmann::ordered_json object;
    object["file"] = report.file.toStdString();
    object["out"] = report.out.toStdString();

    if (report.ok)
    {
        object["input"] = levels (report.figures.input);
        object["output"] = levels (report.figures.output);
        object["output"]["clipped_samples"] = report.clippedSamples();
        object["output"]["samples_over_full_scale"] = report.samplesKeptOverFullScale();
        object["gain_reduction"] = { { "max_db", number (report.figures.maxReductionDb) },
                                     { "mean_db", number (report.figures.meanReductionDb) } };

        if (const auto& o = report.figures.loudness; o.applied)
            object["loudness"] = { { "target_lufs", number (o.target.lufs) },
                                   { "ceiling_dbtp", number (o.target.ceilingDbtp) },
                                   { "rendered_lufs", number (o.renderedLufs) },
                                   { "gain_db", number (o.gainDb) },
                                   { "limiter", { { "max_db", number (-o.limiterMaxDb) },
                                                  { "share", std::round (o.limiterShare * 10000.0) / 10000.0 },
                                                  { "ceiling_dbtp", number (o.limiterCeilingDbtp) } } },
                                   { "finishes", o.finishes },
                                   { "ceiling_held", o.ceilingHeld() },
                                   { "over_ceiling_db", number (o.overCeilingDb) },
                                   { "missed_by_lu", number (o.missedByLu) } };
    }
    else
    {
        object["error"] = report.error.toStdString();
    }

    // Invalid UTF-8 in a file name is replaced rather than thrown over.
    return juce::String::fromUTF8 (object.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

} // namespace render
