#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{

/** Opens `stream` with libsndfile when it holds one of the formats read through it (MP3, Ogg
    Vorbis, Opus, W64, RF64, CAF; with `anyFormat`, whatever libsndfile reads, for reading back
    a file we wrote). Returns null, with `stream` left at its start, for anything else, so the
    other readers can try. The reader decodes to float and owns the stream. */
std::unique_ptr<juce::AudioFormatReader> openSndfileReader (std::unique_ptr<juce::InputStream>& stream, bool anyFormat = false);

} // namespace render
