// kdv-render's own WAV writer must make the very bytes JUCE's WAV writer made (the old path,
// kept here as the reference): header, samples, pad byte, whatever the writes' sizes.

#include "output/PcmWavWriter.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <vector>

namespace
{
using render::PcmWavWriter;

// Left-justified samples: the extremes, then noise in every bit.
std::vector<std::vector<int>> samples (int channels, int frames)
{
    std::vector<std::vector<int>> out ((size_t) channels, std::vector<int> ((size_t) frames));
    juce::Random random (29);
    const int edges[] { std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 0, -1, 1, 0x00800000, -0x00800000, 0x7fff0000 };
    for (auto& c : out)
        for (int i = 0; i < frames; ++i)
            c[(size_t) i] = i < (int) std::size (edges) ? edges[i] : random.nextInt();
    return out;
}

juce::MemoryBlock written (bool ours, int channels, int bits, double rate, const std::vector<std::vector<int>>& audio,
                           const std::vector<int>& writeSizes)
{
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (ours)
        writer = std::make_unique<PcmWavWriter> (std::make_unique<juce::MemoryOutputStream> (bytes, false), rate, channels, bits);
    else
        writer.reset (juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (bytes, false), rate,
                                                              (unsigned int) channels, bits, {}, 0));

    int at = 0;
    for (const int size : writeSizes)
    {
        const int* pointers[3] { audio[0].data() + at, channels > 1 ? audio[1].data() + at : nullptr, nullptr };
        EXPECT_TRUE (writer->write (pointers, size));
        at += size;
    }
    writer.reset();
    return bytes;
}

struct Layout { int channels, bits; double rate; std::vector<int> writeSizes; };

TEST (PcmWavWriter, WritesJucesWavToTheByte)
{
    // Odd frame counts (a pad byte with mono 24-bit), writes of 1 to 3 frames beside the
    // four-frame steps, none at all, and rates JUCE truncates.
    const Layout layouts[] {
        { 2, 24, 48000.0, { 16384, 16384, 1001 } },
        { 1, 24, 44100.0, { 3, 1, 2, 4097 } },
        { 2, 16, 96000.0, { 7, 5, 8192 } },
        { 1, 16, 22050.0, { 1, 4, 9 } },
        { 2, 24, 48000.0, {} },
        { 1, 24, 88200.5, { 5 } },
    };

    for (const auto& layout : layouts)
    {
        int frames = 0;
        for (const int size : layout.writeSizes)
            frames += size;
        const auto audio = samples (layout.channels, std::max (frames, 1));
        const auto ours = written (true, layout.channels, layout.bits, layout.rate, audio, layout.writeSizes);
        const auto juces = written (false, layout.channels, layout.bits, layout.rate, audio, layout.writeSizes);
        EXPECT_EQ (ours, juces) << layout.channels << " channels, " << layout.bits << " bits, " << frames << " frames";
    }
}

// Past 4 GiB of samples JUCE writes an RF64 header (too slow to make here by writing): JUCE's
// reader must find in ours the layout and the length of every frame.
TEST (PcmWavWriter, HeaderPastFourGibibytesIsRf64AsJucesReaderReadsIt)
{
    for (const auto& [channels, bits] : { std::pair { 2, 24 }, std::pair { 1, 16 } })
    {
        const std::uint64_t frames = (std::uint64_t { 1 } << 32) / (std::uint64_t) (channels * bits / 8) + 3;
        const auto header = PcmWavWriter::header (48000.0, channels, bits, frames * (std::uint64_t) (channels * bits / 8));
        EXPECT_EQ (0, std::memcmp (header.data(), "RF64", 4));

        juce::MemoryBlock file (header.data(), header.size());
        file.append (std::vector<char> (64).data(), 64);
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (file, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, (unsigned int) channels);
        EXPECT_EQ (reader->bitsPerSample, (unsigned int) bits);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_FALSE (reader->usesFloatingPointData);
        EXPECT_EQ ((std::uint64_t) reader->lengthInSamples, frames);
    }

    // One byte under 4 GiB stays RIFF.
    EXPECT_EQ (0, std::memcmp (PcmWavWriter::header (48000.0, 2, 24, 0xfffffffaull).data(), "RIFF", 4));
}

} // namespace
