// kdv-render's own FLAC reader must decode exactly what JUCE's reader decodes from an intact
// file, sample for sample, in the render's sequential reads (which end with the MD5 check)
// and in random-access reads (which seek).

#include "RenderToolFixture.h"

#include "input/FlacReader.h"

#include <cmath>
#include <random>

namespace
{
// The pair is the channel count and the bits per sample.
class FlacReaderTest : public RenderToolTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

// Each span is stored at its own position in the file, so spans that cover the whole length give
// the same buffer in whatever order they are read. A failed read is recorded without ending the
// test, and the buffer is returned as far as it was filled.
juce::AudioBuffer<float> readWith (juce::AudioFormatReader& reader, const std::vector<std::pair<int, int>>& spans)
{
    juce::AudioBuffer<float> all ((int) reader.numChannels, (int) reader.lengthInSamples);
    for (const auto& [start, length] : spans)
        if (! reader.read (&all, start, length, start, true, true))
        {
            ADD_FAILURE() << "read failed at " << start;
            break;
        }
    return all;
}

TEST_P (FlacReaderTest, DecodesExactlyWhatJucesReaderDecodes)
{
    const int channels = GetParam().first, bits = GetParam().second;
    const auto f = file ("in.flac");
    // Not a multiple of either span length, so both lists hold one short read: 848 frames after
    // three of 16384, and 1984 beside sixteen of 3001.
    constexpr int frames = 50000;
    writeAudio (f, Format::flac, channels, 44100.0, bits, frames,
                [] (int ch, int i) { return 0.6f * (float) std::sin (0.013 * i * (ch + 1)) + 0.2f * (float) std::sin (0.31 * i); });

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reference (flac.createReaderFor (f.createInputStream().release(), true));
    ASSERT_NE (reference, nullptr);

    // Sequential, in the render's chunks, then in a shuffled order (every read seeks).
    std::vector<std::pair<int, int>> sequential, shuffled;
    for (int start = 0; start < frames; start += 16384)
        sequential.emplace_back (start, std::min (16384, frames - start));
    for (int start = 0; start < frames; start += 3001)
        shuffled.emplace_back (start, std::min (3001, frames - start));
    // The fixed seed repeats the order from run to run, so a failure can be reproduced.
    std::shuffle (shuffled.begin(), shuffled.end(), std::mt19937 (7));

    const auto expected = readWith (*reference, sequential);

    render::FlacReader ours (f.createInputStream().release());
    ASSERT_TRUE (ours.isValid());
    EXPECT_EQ (ours.lengthInSamples, frames);
    EXPECT_EQ ((int) ours.bitsPerSample, bits);
    EXPECT_TRUE (ours.hasSignature());

    // FLAC is lossless, so samples are compared without tolerance. The first mismatch ends the
    // search and is the one reported.
    const auto sameAsJuce = [&] (const juce::AudioBuffer<float>& got)
    {
        EXPECT_TRUE (ours.damage().empty()) << ours.damage();
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                if (got.getSample (ch, i) != expected.getSample (ch, i))
                    return ::testing::AssertionFailure() << "channel " << ch << ", frame " << i;
        return ::testing::AssertionSuccess();
    };

    // The sequential pass must come first, on the fresh reader: the signature covers the whole
    // stream in order. The shuffled pass reuses the reader to show that it can still seek after
    // reaching the end, and that seeking withdraws the verified state.
    EXPECT_TRUE (sameAsJuce (readWith (ours, sequential)));
    EXPECT_TRUE (ours.verifiedToEnd()) << "read in order to the end, the MD5 signature was checked";

    EXPECT_TRUE (sameAsJuce (readWith (ours, shuffled))) << ours.damage();
    EXPECT_FALSE (ours.verifiedToEnd()) << "after seeking, the signature cannot have been checked";
}

INSTANTIATE_TEST_SUITE_P (Render, FlacReaderTest, ::testing::Values (std::pair { 1, 16 }, std::pair { 2, 16 }, std::pair { 2, 24 }),
                          [] (const auto& p) { return std::to_string (p.param.first) + "ch" + std::to_string (p.param.second) + "bit"; });
} // namespace
