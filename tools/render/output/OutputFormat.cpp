/*
 * Turns the user's choice of container, sample depth, bit rate and sample rate into one format
 * value, and answers from it which rates fit and how messages name it. Choices are checked in two
 * stages. makeOutputFormat refuses combinations that are wrong for any input; once an input's rate
 * is known, rateFor picks the rate to write and atRate fits an MP3's bit rate to that. The rate
 * answers share one set of tables, in which an empty list means that the container takes any rate.
 */
#include "output/OutputFormat.h"

#include "errors/RenderError.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace render
{
namespace
{
    struct Named { const char* extension; OutputFormat::Container container; };

    // Lower case and without the dot, because containerForName compares them with a name it has
    // already cut and lowered. Several spellings may lead to one container.
    constexpr Named names[] = { { "wav", OutputFormat::Container::wav },   { "wave", OutputFormat::Container::wav },
                                { "flac", OutputFormat::Container::flac }, { "aif", OutputFormat::Container::aiff },
                                { "aiff", OutputFormat::Container::aiff }, { "mp3", OutputFormat::Container::mp3 },
                                { "ogg", OutputFormat::Container::ogg },   { "oga", OutputFormat::Container::ogg },
                                { "opus", OutputFormat::Container::opus } };

    // The rates libsndfile's MP3 (LAME) and Opus writers take; Ogg Vorbis takes any up to
    // libvorbis's highest.
    constexpr int mpegRates[] { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    // Both lists must stay in ascending order: rateFor takes the first entry that is high enough,
    // and the last entry serves as the highest rate.
    constexpr int opusRates[] { 8000, 12000, 16000, 24000, 48000 };
    constexpr int vorbisHighestRate = 200000;

    // Empty for WAV, FLAC and AIFF, which have no list, and also for Ogg Vorbis, which has only an
    // upper limit. Callers therefore have to deal with Ogg before they read an empty list as "any
    // rate".
    std::vector<int> listedRates (OutputFormat::Container container)
    {
        if (container == OutputFormat::Container::mp3)
            return { std::begin (mpegRates), std::end (mpegRates) };
        if (container == OutputFormat::Container::opus)
            return { std::begin (opusRates), std::end (opusRates) };
        return {};
    }

    // Needed before a rate is cast to int for the lookup: 44100.5 would otherwise be cut to 44100
    // and found in the list.
    bool wholeRate (double rate) { return rate == std::floor (rate); }

    // The first word of text() names the container, except for Ogg Vorbis, whose name is two words
    // and would be cut to "Ogg".
    std::string containerName (const OutputFormat& format)
    {
        return format.container == OutputFormat::Container::ogg ? std::string ("Ogg Vorbis")
                                                                : format.text().upToFirstOccurrenceOf (" ", false, false).toStdString();
    }
}

bool OutputFormat::holdsRate (double sampleRate) const
{
    if (container == Container::ogg)
        return sampleRate <= vorbisHighestRate;

    const auto listed = listedRates (container);
    return listed.empty()
        || (wholeRate (sampleRate) && std::find (listed.begin(), listed.end(), (int) sampleRate) != listed.end());
}

double OutputFormat::rateFor (double inputRate) const
{
    if (rate > 0)
        return rate;
    if (holdsRate (inputRate))
        return inputRate;

    // Ogg Vorbis: above its highest, half the input's rate (192 kHz from 384 kHz).
    if (container == Container::ogg)
    {
        // Halving keeps the ratio between the two rates a power of two: 352800 becomes 176400 in
        // one step.
        auto r = inputRate;
        while (r > vorbisHighestRate)
            r /= 2.0;
        return r;
    }

    // The list cannot be empty here, so back() is valid: a container without a list holds every
    // rate and has returned above, and Ogg has too.
    const auto listed = listedRates (container);
    for (const auto r : listed)
        if (r >= inputRate)
            return r;
    return listed.back();
}

std::string OutputFormat::ratesText() const
{
    if (container == Container::ogg)
        return "up to " + std::to_string (vorbisHighestRate) + " Hz";

    const auto listed = listedRates (container);
    std::string text;
    for (size_t i = 0; i < listed.size(); ++i)
        text += (i == 0 ? "" : i + 1 == listed.size() ? " or " : ", ") + std::to_string (listed[i]);
    return text.empty() ? text : text + " Hz";
}

std::string OutputFormat::rateRefusal (double sampleRate) const
{
    // A rate above the list gets the short answer with the maximum. One that falls between
    // entries, such as 44100 for Opus, gets the whole list, because the maximum alone would not
    // explain the refusal.
    const auto listed = listedRates (container);
    if (! listed.empty() && sampleRate > listed.back())
        return containerName (*this) + " holds at most " + std::to_string (listed.back()) + " Hz";
    return containerName (*this) + " holds " + ratesText();
}

int OutputFormat::pcmBytesPerSample() const noexcept
{
    // 24-bit gives 3 and a float WAV 4. The 0 for the other containers makes sizeLimitProblem
    // count no data for them, so they pass its check.
    return container == Container::wav || container == Container::aiff ? bits / 8 : 0;
}

juce::String OutputFormat::extension() const
{
    switch (container)
    {
        case Container::wav:  return ".wav";
        case Container::flac: return ".flac";
        case Container::aiff: return ".aif";
        case Container::mp3:  return ".mp3";
        case Container::ogg:  return ".ogg";
        case Container::opus: return ".opus";
    }
    return ".wav";
}

juce::String OutputFormat::name() const
{
    // The extension without its dot, except for AIFF, whose files end in ".aif" while the format
    // is called "aiff".
    return container == Container::aiff ? juce::String ("aiff") : extension().substring (1);
}

// The container's name has to come first, followed by a space if anything follows: other code cuts
// this text at the first space to get the bare name for its messages.
juce::String OutputFormat::text() const
{
    const auto depth = isFloat() ? juce::String ("32-bit float") : juce::String (bits) + "-bit";
    switch (container)
    {
        case Container::wav:  return "WAV " + depth;
        case Container::flac: return "FLAC " + depth;
        case Container::aiff: return "AIFF " + depth;
        case Container::mp3:  return "MP3 " + juce::String (bitrateKbps) + " kb/s";
        case Container::ogg:  return "Ogg Vorbis";
        case Container::opus: return "Opus";
    }
    return {};
}

bool containerForName (const juce::String& nameOrExtension, OutputFormat::Container& container)
{
    // A name without a dot is kept whole, which is how a bare "mp3" is accepted alongside
    // "out/a.MP3".
    const auto extension = nameOrExtension.fromLastOccurrenceOf (".", false, false).toLowerCase();

    for (const auto& n : names)
        if (extension == n.extension)
        {
            container = n.container;
            return true;
        }

    return false;
}

juce::String outputExtensionsText()
{
    return ".wav, .flac, .aif, .aiff, .mp3, .ogg or .opus";
}

OutputFormat makeOutputFormat (OutputFormat::Container container, int bits, bool floatSamples, int bitrateKbps, int rate)
{
    // The container is set before any check, because isLossy(), text() and holdsRate() all depend
    // on it and the messages below use them.
    OutputFormat format;
    format.container = container;

    if (format.isLossy())
    {
        if (bits != 0 || floatSamples)
            failUsage ("--bits and --float set a lossless file's samples; " + format.text().upToFirstOccurrenceOf (" ", false, false).toStdString()
                       + " is encoded from the float render");
        // 32 makes isFloat() true, in line with the float samples that the encoder is given.
        format.bits = 32;
    }
    else
    {
        if (floatSamples && bits != 0)
            failUsage ("give --float or --bits, not both");
        if (floatSamples && container != OutputFormat::Container::wav)
            failUsage ("--float writes a float WAV; " + format.text().upToFirstOccurrenceOf (" ", false, false).toStdString()
                       + " holds 16 or 24-bit samples (--bits)");
        // Float is 32 bits, and with neither option given the file gets 24.
        format.bits = floatSamples ? 32 : (bits != 0 ? bits : 24);
    }

    if (bitrateKbps != 0 && container != OutputFormat::Container::mp3)
        failUsage ("--bitrate sets an MP3's bit rate; the output is " + format.text().upToFirstOccurrenceOf (" ", false, false).toStdString());
    if (bitrateKbps != 0)
    {
        format.bitrateKbps = bitrateKbps;
        format.bitrateGiven = true;
    }

    if (rate != 0 && ! format.holdsRate (rate))
        failUsage ("--rate: " + containerName (format) + " holds " + format.ratesText() + ", not " + std::to_string (rate) + " Hz");
    // This can be checked now only if --rate fixes the rate: 192 kb/s with 22050 Hz is refused, as
    // the limit there is 160. Without --rate the input decides, and atRate makes the same
    // comparison later.
    if (rate != 0 && bitrateKbps > mp3HighestKbps (rate) && container == OutputFormat::Container::mp3)
        failUsage ("--bitrate " + std::to_string (bitrateKbps) + " and --rate " + std::to_string (rate) + ": MPEG audio at that rate takes at most "
                   + std::to_string (mp3HighestKbps (rate)) + " kb/s");
    format.rate = rate;

    return format;
}

// libsndfile spreads its compression level over MPEG-1's 32 to 320 kb/s (32 kHz and up),
// MPEG-2's 8 to 160 (16 to 24 kHz) and MPEG-2.5's 8 to 64 (below).
int mp3HighestKbps (double sampleRate) { return sampleRate >= 32000.0 ? 320 : sampleRate >= 16000.0 ? 160 : 64; }
// Together with the highest, this is the span over which the writer converts a bit rate into
// libsndfile's compression level, so the two must describe the same ranges.
int mp3LowestKbps (double sampleRate)  { return sampleRate >= 32000.0 ? 32 : 8; }

OutputFormat OutputFormat::atRate (double sampleRate) const
{
    // Works on a copy, so one format can serve a whole batch of inputs with different rates. The
    // default 192 kb/s becomes 160 at 22050 Hz and 64 at 11025 Hz, and stays 192 at 44100 Hz.
    auto format = *this;
    if (container != Container::mp3 || bitrateKbps <= mp3HighestKbps (sampleRate))
        return format;

    // A bit rate the user asked for is never lowered silently; only the default is.
    if (bitrateGiven)
        failOutput ("cannot write an MP3 of " + std::to_string (bitrateKbps) + " kb/s at " + juce::String (sampleRate, 0).toStdString()
                    + " Hz: MPEG audio at that rate takes at most " + std::to_string (mp3HighestKbps (sampleRate))
                    + " kb/s; give a lower --bitrate");

    format.bitrateKbps = mp3HighestKbps (sampleRate);
    return format;
}

} // namespace render
