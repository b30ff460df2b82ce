#pragma once

#include "output/OutputFormat.h"

#include <cstdint>
#include <string>

namespace render
{

/** The most bytes of audio data `format`'s size fields can describe, or 0 for no limit.
    AIFF's FORM and SSND sizes are 32-bit. WAV has no limit: JUCE's writer reserves room for
    a ds64 chunk and writes RF64 by itself once the data passes 4 GiB. FLAC counts frames in
    36 bits; the lossy formats count none in a header. */
std::uint64_t dataSizeLimit (const OutputFormat& format);

/** Why a file of `format` cannot hold `frames` frames of `numChannels` channels (at
    `sampleRate`, for the message) when its data may take at most `limitBytes` (0: no limit):
    the size and the formats that can hold it. Empty when it fits. */
std::string sizeLimitProblem (const OutputFormat& format, std::int64_t frames, int numChannels, double sampleRate,
                              std::uint64_t limitBytes);

} // namespace render
