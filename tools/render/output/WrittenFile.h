#pragma once

#include "output/OutputFormat.h"

#include <juce_core/juce_core.h>

namespace render
{

/** What a written file holds, as a reader finds it: its format, rate, channels, length and
    size. */
struct WrittenFile
{
    OutputFormat format;      // as written: an MP3's bit rate as its rate allows
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 frames = 0;   // a lossy file's as it decodes, the encoder's priming and padding aside
    juce::int64 bytes = 0;

    double seconds() const noexcept { return sampleRate > 0.0 ? (double) frames / sampleRate : 0.0; }

    /** A lossy file's bit rate in kb/s: an MP3's constant one, as its frames say; for Ogg
        Vorbis and Opus, which vary it, the file's average (its size over its length, as
        ffprobe gives a file's). 0 for a lossless file. */
    double bitrateKbps() const noexcept
    {
        if (! format.isLossy())
            return 0.0;
        if (format.container == OutputFormat::Container::mp3)
            return format.bitrateKbps;
        return seconds() > 0.0 ? 8.0 * (double) bytes / seconds() / 1000.0 : 0.0;
    }
};

} // namespace render
