/*
 * Tells before rendering whether a file's sample data would outgrow the size fields of its format,
 * and words the refusal. dataSizeLimit gives the limit and sizeLimitProblem takes it as an
 * argument, with 0 meaning no limit and an empty result meaning that the file fits.
 */
#include "output/OutputSizeLimit.h"

namespace render
{
namespace
{
    constexpr std::uint64_t aiffHeaderRoom = 4096; // FORM, COMM, SSND's offset and block size, with room to spare

    std::string durationText (std::int64_t frames, double sampleRate)
    {
        // Whole minutes, rounded down: 90 minutes reads "1 h 30 min".
        const auto minutes = (std::int64_t) ((double) frames / sampleRate / 60.0);
        return minutes >= 60 ? std::to_string (minutes / 60) + " h " + std::to_string (minutes % 60) + " min"
                             : std::to_string (minutes) + " min";
    }

    std::string gibText (std::uint64_t bytes)
    {
        return juce::String ((double) bytes / (1024.0 * 1024.0 * 1024.0), 2).toStdString() + " GiB";
    }
}

std::uint64_t dataSizeLimit (const OutputFormat& format)
{
    return format.container == OutputFormat::Container::aiff ? 0xFFFFFFFFull - aiffHeaderRoom : 0;
}

std::string sizeLimitProblem (const OutputFormat& format, std::int64_t frames, int numChannels, double sampleRate,
                              std::uint64_t limitBytes)
{
    // A length of zero or less gives nothing to measure and counts as fitting.
    if (limitBytes == 0 || frames <= 0)
        return {};

    // Multiplied in 64 bits, since the products of interest lie beyond 32. Five hours of 24-bit
    // stereo at 48 kHz are 864000000 * 2 * 3 = 5184000000 bytes, or 4.83 GiB, too much for AIFF.
    const auto bytes = (std::uint64_t) frames * (std::uint64_t) numChannels * (std::uint64_t) format.pcmBytesPerSample();
    if (bytes <= limitBytes)
        return {};

    const auto name = format.text().upToFirstOccurrenceOf (" ", false, false).toStdString();
    return durationText (frames, sampleRate) + " of " + std::to_string (numChannels) + "-channel audio as " + format.text().toStdString()
           + " is " + gibText (bytes) + " of samples, more than an " + name + " file's size fields can hold (" + gibText (limitBytes)
           + "); write .wav (RF64 past 4 GiB), .flac, .mp3, .ogg or .opus instead";
}

} // namespace render
