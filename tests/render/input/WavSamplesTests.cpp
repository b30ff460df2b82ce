// A plain WAV's samples, read past JUCE's reader (WavSamples), are exactly what JUCE's reader
// gives: every sample size it takes, mono and stereo, with metadata chunks before the audio
// (so the data starts at an odd place), full-scale extremes, lengths that are no whole fours
// of frames, reads that run past the end, and a file cut off inside its data.

#include "HashNoise.h"
#include "input/PcmStructure.h"
#include "input/WavSamples.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct Layout
{
    int channels, bits;
    bool isFloat;
};

// A WAV in memory, written by JUCE, with a LIST chunk (and, for 24 bits, a bext) before the data.
juce::MemoryBlock makeWav (const Layout& l, int frames)
{
    juce::MemoryBlock block;
    juce::StringPairArray meta;
    meta.set ("IART", "someone with an odd-length name");
    if (l.bits == 24)
        meta.set (juce::WavAudioFormat::bwavDescription, "a broadcast wave");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (block, false), 48000.0,
                                                                          (unsigned) l.channels, l.isFloat ? 32 : l.bits, meta, 0));
    EXPECT_NE (writer, nullptr);
    juce::AudioBuffer<float> audio (l.channels, frames);
    for (int ch = 0; ch < l.channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, i < 4 ? (i % 2 == 0 ? 1.0f : -1.0f) : kdvtest::noise (ch, i) * 1.01f); // extremes, then noise
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    writer.reset();
    return block;
}

class WavSamplesTest : public ::testing::TestWithParam<Layout> {};

TEST_P (WavSamplesTest, ReadsWhatJucesReaderReads)
{
    const auto l = GetParam();
    constexpr int frames = 20011;
    const auto whole = makeWav (l, frames);

    for (const bool cutOff : { false, true })
    {
        SCOPED_TRACE (cutOff ? "cut off" : "whole");
        // Cut off mid-frame, two thirds in: both readers must give silence past what is there.
        const auto bytes = cutOff ? juce::MemoryBlock (whole.getData(), whole.getSize() * 2 / 3 + 1) : whole;

        juce::MemoryInputStream forCheck (bytes, false);
        const auto structure = render::checkPcmStructure (forCheck);
        ASSERT_TRUE (structure.applies);
        ASSERT_GT (structure.layout.dataAt, 44) << "the metadata chunk should come first";

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reference (wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        ASSERT_NE (reference, nullptr);
        if (cutOff)
            reference->lengthInSamples = frames; // as the header announces (JUCE trims it to the file)
        ASSERT_TRUE (render::WavSamples::handles (l.channels, l.bits, l.isFloat));
        juce::MemoryInputStream stream (bytes, false);
        render::WavSamples samples (stream, structure.layout.dataAt, l.channels, l.bits, l.isFloat, reference->lengthInSamples);

        // Chunks of every length modulo 4, from every alignment, the last running past the end.
        const int chunks[] { 4096, 1, 2, 3, 17, 9999, 5 };
        juce::AudioBuffer<float> expected (l.channels, 9999), got (l.channels, 9999);
        for (int position = 0, k = 0; position < frames + 100; position += chunks[k++ % (int) std::size (chunks)])
        {
            const int n = chunks[k % (int) std::size (chunks)];
            expected.clear();
            got.applyGain (std::nanf (""));
            ASSERT_TRUE (reference->read (&expected, 0, n, position, true, l.channels > 1));
            ASSERT_TRUE (samples.read (got, n, position));
            for (int ch = 0; ch < l.channels; ++ch)
                ASSERT_EQ (std::memcmp (expected.getReadPointer (ch), got.getReadPointer (ch), sizeof (float) * (size_t) n), 0)
                    << "channel " << ch << ", frames " << position << " to " << position + n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Render, WavSamplesTest,
                          ::testing::Values (Layout { 1, 16, false }, Layout { 2, 16, false }, Layout { 1, 24, false },
                                             Layout { 2, 24, false },
                                             Layout { 1, 32, true }, Layout { 2, 32, true }),
                          [] (const ::testing::TestParamInfo<Layout>& p)
                          {
                              return std::to_string (p.param.channels) + "ch" + std::to_string (p.param.bits) + (p.param.isFloat ? "float" : "bit");
                          });
} // namespace
