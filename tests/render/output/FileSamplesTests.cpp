// The output as the file holds it: FileSamples must write the very bytes JUCE's WAV writer
// wrote from the floats (the old path, kept here as the reference), and leave in the buffer
// exactly the values a reader gets back from the file.

#include "output/FileSamples.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>

namespace
{
constexpr int channels = 2, frames = 20000;

juce::AudioBuffer<float> awkwardSamples()
{
    juce::AudioBuffer<float> audio (channels, frames);
    juce::Random random (17);
    const float edges[] { 1.0f, -1.0f, 1.0000001f, -1.0000001f, 0.99999994f, -0.99999994f, 0.0f, -0.0f,
                          1.0f / 8388608.0f, 0.5f / 8388608.0f, -0.5f / 8388608.0f, 1.5f / 8388608.0f, 4.0f, -4.0f };

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, i < (int) std::size (edges) ? edges[i] : (random.nextFloat() * 2.0f - 1.0f) * 1.3f);
    return audio;
}

juce::MemoryBlock wav24 (const std::function<void (juce::AudioFormatWriter&)>& write)
{
    juce::MemoryBlock bytes;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0,
                                                                          channels, 24, {}, 0));
    write (*writer);
    writer.reset();
    return bytes;
}

// Each test runs with the eight-lane loop where the CPU has it (true) and with four lanes only.
class FileSamplesLanes : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P (FileSamples, FileSamplesLanes, testing::Bool(),
                          [] (const testing::TestParamInfo<bool>& lanes) { return lanes.param ? "Widest" : "FourLanes"; });

TEST_P (FileSamplesLanes, WritesWhatJuceWroteAndHoldsWhatTheFileHolds)
{
    const auto original = awkwardSamples();

    const auto reference = wav24 ([&] (juce::AudioFormatWriter& w) { ASSERT_TRUE (w.writeFromAudioSampleBuffer (original, 0, frames)); });

    auto converted = original;
    render::FileSamples samples (channels, frames, 24, GetParam());
    const auto written = wav24 ([&] (juce::AudioFormatWriter& w)
    {
        // In two stretches, the second starting mid-buffer, as the write stage hands them over.
        samples.convert (converted, 0, 7001);
        ASSERT_TRUE (w.write (samples.integers(), 7001));
        samples.convert (converted, 7001, frames - 7001);
        ASSERT_TRUE (w.write (samples.integers(), frames - 7001));
    });

    ASSERT_EQ (written, reference) << "the file's bytes changed";

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (written, false), true));
    juce::AudioBuffer<float> readBack (channels, frames);
    reader->read (&readBack, 0, frames, 0, true, true);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ (converted.getSample (ch, i), readBack.getSample (ch, i)) << "channel " << ch << ", frame " << i;

    juce::int64 over = 0;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            over += std::abs (original.getSample (ch, i)) > 1.0f ? 1 : 0;
    EXPECT_EQ (samples.overFullScale(), over);
    EXPECT_GT (over, 1000);
}

TEST (FileSamples, AFloatFileKeepsEveryValueAndCountsThoseBeyondFullScale)
{
    const auto original = awkwardSamples();
    auto converted = original;
    render::FileSamples samples (channels, frames, 0);
    samples.convert (converted, 0, frames);

    for (int ch = 0; ch < channels; ++ch)
        ASSERT_EQ (0, std::memcmp (converted.getReadPointer (ch), original.getReadPointer (ch), sizeof (float) * frames));
    EXPECT_GT (samples.overFullScale(), 1000);
}

TEST_P (FileSamplesLanes, NonFiniteSamplesBecomeSilenceOrFullScaleAnywhereInABlock)
{
    // Fifteen frames: eight at a time (with eight lanes), four at a time, the rest one by one.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float in[] { nan, inf, -inf, 0.5f, -inf, nan, 0.5f, inf, nan, inf, -inf, 0.5f, nan, inf, -inf };
    constexpr int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min(), half = 1073741824;
    const int expected[] { 0, top, bottom, half, bottom, 0, half, top, 0, top, bottom, half, 0, top, bottom };
    constexpr int count = (int) std::size (in);

    juce::AudioBuffer<float> audio (1, count);
    for (int i = 0; i < count; ++i)
        audio.setSample (0, i, in[i]);
    render::FileSamples samples (1, count, 24, GetParam());
    samples.convert (audio, 0, count);

    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (samples.integers()[0][i], expected[i]) << "frame " << i;
        EXPECT_EQ (audio.getSample (0, i), (float) (expected[i] >> 8) / 8388608.0f) << "frame " << i;
    }
    EXPECT_EQ (samples.overFullScale(), 0); // infinities are not samples over full scale: they have no level
}
} // namespace
