#pragma once

#include "input/CompressedDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace render
{

/** A reader of a compressed stream whose length is what its decoder gives to the end, counted
    by decoding it once when opened (the length a stream announces can be far from it: files
    joined by `cat`, VBR MP3s without a Xing header). Returns null with `damage` set when the
    stream cannot be decoded to its end, is cut off (an MP3 that ends well before the count
    its Xing header gives, an Ogg stream without its last page) or changes layout partway.
    `formatName` is "MP3", "Ogg Vorbis" or "Opus", or a name from containedAudioFormatOf for
    a file libavformat reads. The reader owns the stream. When the
    decoder cannot open the stream at all, returns null with `damage` empty and the stream
    kept, at its start, for the other readers. */
std::unique_ptr<juce::AudioFormatReader> openDecodedReader (std::unique_ptr<juce::InputStream>& stream, const juce::String& formatName,
                                                            std::string& damage);

/** "MP3", "Ogg Vorbis" or "Opus" when the stream starts as one (an ID3 tag or an MPEG audio
    frame header; an Ogg page, Opus when it holds an Opus header), else empty. Leaves the
    stream at its start. These are opened here before libsndfile sees them: libsndfile's own
    MP3 decoder writes warnings to stderr, and its Ogg reader leaks memory on a damaged
    stream. */
juce::String compressedFormatOf (juce::InputStream& stream);

/** The name of the audio in a file libavformat reads, as "AAC (M4A)", "ALAC (M4A)", "AAC (MP4)",
    "OPUS (Matroska)", "AAC" (ADTS), chosen by its content alone. Empty for anything
    libavformat does not read, and for the formats the other readers own (WAV, W64, AIFF,
    FLAC, MP3, Ogg), which are never read through it; a CAF is, when libsndfile (asked
    before) could not open it. Empty, with `damage` set, for a
    file libavformat recognises but cannot open (an MP4 without its index, a container
    without an audio stream). Leaves the stream at its start. */
juce::String containedAudioFormatOf (juce::InputStream& stream, std::string& damage);

/** Whether `reader` came from openDecodedReader. */
bool isDecodedReader (const juce::AudioFormatReader& reader);

/** Why a read of a reader from openDecodedReader failed; empty while none has, or for another
    reader. */
std::string decodedDamage (const juce::AudioFormatReader& reader);

} // namespace render
