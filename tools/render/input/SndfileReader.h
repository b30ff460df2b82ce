#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace render
{

/** Opens `stream` with libsndfile when it holds one of the formats read through it (MP3, Ogg
    Vorbis, Opus, W64, RF64, CAF; with `anyFormat`, whatever libsndfile reads, for reading back
    a file we wrote). Returns null, with `stream` left at its start, for anything else, so the
    other readers can try; when the file is one of those formats but damaged or cut off
    (where libsndfile alone would read less, and note it only in its log), also sets `damage`
    to the reason. The reader decodes to float and owns the stream. MP3, Ogg Vorbis and Opus
    (known by their first bytes, or by libsndfile) are handed to openDecodedReader, which
    reads them to their decoded end. */
std::unique_ptr<juce::AudioFormatReader> openSndfileReader (std::unique_ptr<juce::InputStream>& stream, std::string& damage,
                                                            bool anyFormat = false);

/** Why a read of a reader from openSndfileReader failed (decoding, or audio that ends early);
    empty while none has, or for another reader. */
std::string sndfileDamage (const juce::AudioFormatReader& reader);

} // namespace render
