#include "report/JsonLine.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace render
{
namespace
{
    /** The length of the valid UTF-8 sequence of two to four bytes at `i`; 0 if there is none
        (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF). */
    size_t utf8SequenceLength (const std::string& bytes, size_t i)
    {
        const auto at = [&] (size_t k) { return i + k < bytes.size() ? (unsigned char) bytes[i + k] : 0u; };
        const auto lead = at (0);
        const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;

        for (size_t k = 1; k < length; ++k)
            if ((at (k) & 0xc0) != 0x80)
                return 0;

        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        const auto second = at (1);
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90)
            || (lead == 0xf4 && second > 0x8f))
            return 0;

        return length;
    }

    // Two decimals are finer than any of the figures means; non-finite (a loudness below the
    // gate) becomes null. The library writes the shortest text that reads back the same number.
    nlohmann::ordered_json number (double value)
    {
        if (! std::isfinite (value))
            return nullptr;

        return std::round (value * 100.0) / 100.0 + 0.0; // + 0.0: a peak a hair below 0 dBFS reads 0, not -0
    }

    nlohmann::ordered_json seconds (double value)
    {
        return std::round (value * 1.0e6) / 1.0e6; // to the microsecond, as ffprobe gives durations
    }

    // The names --format takes.
    const char* formatName (OutputFormat::Container container)
    {
        switch (container)
        {
            case OutputFormat::Container::wav:  return "wav";
            case OutputFormat::Container::flac: return "flac";
            case OutputFormat::Container::aiff: return "aiff";
            case OutputFormat::Container::mp3:  return "mp3";
            case OutputFormat::Container::ogg:  return "ogg";
            case OutputFormat::Container::opus: return "opus";
        }
        return "";
    }

    void addReadAudio (nlohmann::ordered_json& object, const ReadAudio& read)
    {
        object["sample_rate"] = std::llround (read.sampleRate);
        object["channels"] = read.numChannels;
        object["frames"] = read.frames;
        object["duration_s"] = seconds (read.seconds());
    }

    // A lossless file has its sample size (32: float) and no bit rate; a lossy one, encoded
    // from floats, the other way round.
    void addWrittenFile (nlohmann::ordered_json& object, const WrittenFile& written)
    {
        const auto& format = written.format;
        object["format"] = formatName (format.container);
        object["sample_rate"] = std::llround (written.sampleRate);
        object["channels"] = written.numChannels;
        object["frames"] = written.frames;
        object["duration_s"] = seconds (written.seconds());
        object["bitrate_kbps"] = format.isLossy() ? number (written.bitrateKbps()) : nlohmann::ordered_json (nullptr);
        object["bits_per_sample"] = format.isLossy() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (format.bits);
    }

    nlohmann::ordered_json parameterValue (const ParameterValue& p)
    {
        if (const auto* n = std::get_if<double> (&p.value))
            return std::round (*n * 1.0e4) / 1.0e4 + 0.0;
        if (const auto* text = std::get_if<juce::String> (&p.value))
            return text->toStdString();
        return std::get<bool> (p.value);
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

std::string jsonString (const std::string& bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string text = "\"";

    for (size_t i = 0; i < bytes.size();)
    {
        const auto c = (unsigned char) bytes[i];

        if (c == '"' || c == '\\')
        {
            text += '\\';
            text += (char) c;
        }
        else if (c < 0x20)
        {
            text += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : std::string ("\\u00") + hex[c >> 4] + hex[c & 15];
        }
        else if (c < 0x80)
        {
            text += (char) c;
        }
        else if (const auto length = utf8SequenceLength (bytes, i); length > 0)
        {
            text.append (bytes, i, length);
            i += length;
            continue;
        }
        else
        {
            // Not UTF-8: the byte as a lone low surrogate, U+DC80 to U+DCFF.
            text += std::string ("\\udc") + hex[c >> 4] + hex[c & 15];
        }

        ++i;
    }

    return text + "\"";
}

nlohmann::ordered_json settingsJson (const UsedSettings& settings)
{
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    for (const auto& p : settings.parameters)
        parameters[p.id.toStdString()] = parameterValue (p);

    return { { "preset", settings.preset.isEmpty() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (settings.preset.toStdString()) },
             { "parameters", parameters } };
}

nlohmann::ordered_json parameterValueJson (const ParameterValue& value)
{
    return parameterValue (value);
}

juce::String jsonLine (const FileReport& report)
{
    // ordered_json keeps the fields in the order written; file and out come first, written
    // here with the error, as they may hold a name that is not UTF-8.
    nlohmann::ordered_json object;

    if (report.ok)
    {
        object["input"] = levels (report.figures.input);
        object["output"] = levels (report.figures.output);
        object["output"]["clipped_samples"] = report.clippedSamples();
        object["output"]["samples_over_full_scale"] = report.samplesKeptOverFullScale();
        addReadAudio (object["input"], report.read);
        addWrittenFile (object["output"], report.written);
        object["gain_reduction"] = { { "max_db", number (report.figures.maxReductionDb) },
                                     { "mean_db", number (report.figures.meanReductionDb) } };

        if (const auto& r = report.figures.rate; r.resampled())
            object["resampled"] = { { "from_hz", std::llround (r.inputHz) }, { "to_hz", std::llround (r.outputHz) },
                                     { "why", r.why.toStdString() } };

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

        object["settings"] = settingsJson (report.settings);
    }

    auto line = "{\"file\":" + jsonString (report.file.toStdString()) + ",\"out\":" + jsonString (report.out.toStdString())
              + ",\"format\":" + jsonString (report.format.toStdString())
              + ",\"status\":" + jsonString (statusText (report.status).toStdString());

    if (report.ok)
        line += "," + object.dump().substr (1); // its fields and closing brace
    else if (report.error.isNotEmpty())
        line += ",\"error\":" + jsonString (report.error.toStdString()) + "}";
    else
        line += "}";

    // The bytes as they are: a juce::String holds them, and they go out unchanged.
    return juce::String (juce::CharPointer_UTF8 (line.data()), juce::CharPointer_UTF8 (line.data() + line.size()));
}

} // namespace render
