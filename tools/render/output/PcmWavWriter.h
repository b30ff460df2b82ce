#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace render
{

/** A 16 or 24-bit integer WAV of one or two channels, byte for byte as JUCE's WAV writer makes
    it (the same header, RIFF or, past 4 GiB of samples, RF64; the same pad byte), with the
    samples packed by a byte shuffle instead of JUCE's per-sample converter, which cost a
    render more than the conversion before it. Owns `stream`. */
class PcmWavWriter : public juce::AudioFormatWriter
{
public:
    static bool handles (int numChannels, int bitsPerSample) noexcept;

    PcmWavWriter (std::unique_ptr<juce::OutputStream> stream, double sampleRate, int numChannels, int bitsPerSample);
    ~PcmWavWriter() override;

    /** Left-justified 32-bit samples, one array per channel, as JUCE's writers take them. */
    bool write (const int** samples, int numSamples) override;
    bool flush() override;

    static constexpr int headerBytes = 104;

    /** The header JUCE's writer gives a file of `dataBytes` bytes of samples. */
    static std::array<std::uint8_t, headerBytes> header (double sampleRate, int numChannels, int bitsPerSample,
                                                         std::uint64_t dataBytes) noexcept;

    /** `numFrames` frames of left-justified samples as the file's little-endian bytes, interleaved. */
    static void pack (const int* const* samples, int numChannels, int bitsPerSample, int numFrames, std::uint8_t* out) noexcept;

private:
    bool writeHeader();

    std::vector<std::uint8_t> bytes;
    std::uint64_t dataBytes = 0;
    juce::int64 headerPosition = 0;
    bool writeFailed = false;
};

} // namespace render
