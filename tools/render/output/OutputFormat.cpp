#include "output/OutputFormat.h"

#include "errors/RenderError.h"

namespace render
{
namespace
{
    struct Named { const char* extension; OutputFormat::Container container; };

    constexpr Named names[] = { { "wav", OutputFormat::Container::wav },   { "wave", OutputFormat::Container::wav },
                                { "flac", OutputFormat::Container::flac }, { "aif", OutputFormat::Container::aiff },
                                { "aiff", OutputFormat::Container::aiff }, { "mp3", OutputFormat::Container::mp3 },
                                { "ogg", OutputFormat::Container::ogg },   { "oga", OutputFormat::Container::ogg },
                                { "opus", OutputFormat::Container::opus } };
}

int OutputFormat::pcmBytesPerSample() const noexcept
{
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
    return container == Container::aiff ? juce::String ("aiff") : extension().substring (1);
}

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

OutputFormat makeOutputFormat (OutputFormat::Container container, int bits, bool floatSamples, int bitrateKbps)
{
    OutputFormat format;
    format.container = container;

    if (format.isLossy())
    {
        if (bits != 0 || floatSamples)
            failUsage ("--bits and --float set a lossless file's samples; " + format.text().upToFirstOccurrenceOf (" ", false, false).toStdString()
                       + " is encoded from the float render");
        format.bits = 32;
    }
    else
    {
        if (floatSamples && bits != 0)
            failUsage ("give --float or --bits, not both");
        if (floatSamples && container != OutputFormat::Container::wav)
            failUsage ("--float writes a float WAV; " + format.text().upToFirstOccurrenceOf (" ", false, false).toStdString()
                       + " holds 16 or 24-bit samples (--bits)");
        format.bits = floatSamples ? 32 : (bits != 0 ? bits : 24);
    }

    if (bitrateKbps != 0 && container != OutputFormat::Container::mp3)
        failUsage ("--bitrate sets an MP3's bit rate; the output is " + format.text().upToFirstOccurrenceOf (" ", false, false).toStdString());
    if (bitrateKbps != 0)
    {
        format.bitrateKbps = bitrateKbps;
        format.bitrateGiven = true;
    }

    return format;
}

// libsndfile spreads its compression level over MPEG-1's 32 to 320 kb/s (32 kHz and up),
// MPEG-2's 8 to 160 (16 to 24 kHz) and MPEG-2.5's 8 to 64 (below).
int mp3HighestKbps (double sampleRate) { return sampleRate >= 32000.0 ? 320 : sampleRate >= 16000.0 ? 160 : 64; }
int mp3LowestKbps (double sampleRate)  { return sampleRate >= 32000.0 ? 32 : 8; }

OutputFormat OutputFormat::atRate (double sampleRate) const
{
    auto format = *this;
    if (container != Container::mp3 || bitrateKbps <= mp3HighestKbps (sampleRate))
        return format;

    if (bitrateGiven)
        failOutput ("cannot write an MP3 of " + std::to_string (bitrateKbps) + " kb/s at " + juce::String (sampleRate, 0).toStdString()
                    + " Hz: MPEG audio at that rate takes at most " + std::to_string (mp3HighestKbps (sampleRate))
                    + " kb/s; give a lower --bitrate");

    format.bitrateKbps = mp3HighestKbps (sampleRate);
    return format;
}

} // namespace render
