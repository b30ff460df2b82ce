#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace render
{

/** The samples of a plain RIFF WAV (16 or 24-bit integer, or 32-bit float; mono or
    stereo), read straight from its data chunk into floats: the same values as JUCE's WAV
    reader gives (its integers left-justified to 32 bits, then times 1 / (2^31 - 1); floats
    as stored; silence past the end or where the file is cut off), at a fraction of its cost,
    which unpacks each sample through a generic converter and reads the file 5760 bytes at a time.
    Reads through `stream`, which it does not own (the reader's, so a short read is noticed). */
class WavSamples
{
public:
    /** Whether this reader can take a file of this layout. */
    static bool handles (int numChannels, int bitsPerSample, bool isFloat) noexcept;

    WavSamples (juce::InputStream& stream, juce::int64 dataAt, int numChannels, int bitsPerSample, bool isFloat,
                juce::int64 lengthInFrames);

    /** Frames [position, position + numFrames) into channels 0 .. numChannels - 1 of `buffer`,
        from its frame 0. False if the stream cannot be positioned. */
    bool read (juce::AudioBuffer<float>& buffer, int numFrames, juce::int64 position);

private:
    juce::InputStream& stream;
    const juce::int64 dataAt;
    const int numChannels, bytesPerSample;
    const bool isFloat;
    const juce::int64 length;
    std::vector<char> bytes;
};

} // namespace render
