// Format sweeps through the built .vst3, as a DAW drives it: every common sample rate, block
// sizes from 1 to 16384 samples, mono and stereo, new preparations in the middle of a stream,
// and every parameter at each end of its range in every colour. The output must stay finite
// and bounded, and the latency the host reads must be the delay the audio really has.
//
// A VST3 host never sends more samples than it announced in setupProcessing (JUCE's VST3
// client copies through scratch buffers of exactly that size and would write past them), so
// here every block stays within the announced maximum; blocks beyond the processor's prepared
// capacity are exercised in-process by the allocation and audio-path tests.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "BuiltPlugin.h"

#include <cmath>
#include <vector>

namespace
{
bool useChannels (juce::AudioPluginInstance& p, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return p.setBusesLayout (layout) && p.getTotalNumInputChannels() == channels
           && p.getTotalNumOutputChannels() == channels;
}

using kdvtest::loadBuiltPlugin;
using kdvtest::ourParameterNames;
using kdvtest::parameterNamed;
using kdvtest::setNormalised;

void resetToDefaults (juce::AudioPluginInstance& p)
{
    for (const auto& name : ourParameterNames())
    {
        auto& q = parameterNamed (p, name);
        q.setValueNotifyingHost (q.getDefaultValue());
    }
}

// Full-scale input with every gain at its top (36 dB of make-up, +12 dB of output) comes to
// about +48 dBFS; far beyond that the chain has run away.
constexpr float outputBound = 400.0f;

struct Run
{
    long nonFinite = 0;
    float peak = 0.0f;
};

// Feeds `totalSamples` of loud noise and a sine in blocks of `block`, the host's way.
Run feed (juce::AudioPluginInstance& p, int channels, int block, int totalSamples, juce::Random& random)
{
    Run run;
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;

    for (int done = 0; done < totalSamples; done += block)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f)
                                             + 0.5f * (float) std::sin (0.05 * (done + i)));

        p.processBlock (buffer, midi);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* y = buffer.getReadPointer (ch);
            for (int i = 0; i < block; ++i)
            {
                if (! std::isfinite (y[i]))
                    ++run.nonFinite;
                else
                    run.peak = std::max (run.peak, std::abs (y[i]));
            }
        }
    }

    return run;
}

// The delay of the audio path in samples: where a quiet noise burst best lines up with what
// comes out (ratio 1, so the compressor passes it untouched).
int measuredDelay (juce::AudioPluginInstance& p, int channels, int block)
{
    const int length = 8192, maxDelay = 512;
    std::vector<float> in ((size_t) length, 0.0f), out ((size_t) length, 0.0f);
    juce::Random random (23);
    for (int i = 0; i < 2048; ++i)
        in[(size_t) i] = 0.03f * (random.nextFloat() * 2.0f - 1.0f);

    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        const int n = std::min (block, length - start);
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, in.data() + start, n);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + start);
    }

    int best = -1;
    double bestScore = 0.0;
    for (int d = 0; d < maxDelay; ++d)
    {
        double score = 0.0;
        for (int i = 0; i + d < length; ++i)
            score += (double) in[(size_t) i] * out[(size_t) (i + d)];
        if (score > bestScore)
        {
            bestScore = score;
            best = d;
        }
    }
    return best;
}

struct Format
{
    double rate;
    int channels;
};

void PrintTo (const Format& f, std::ostream* os)
{
    *os << f.rate << " Hz, " << f.channels << " channel(s)";
}

class FormatSweep : public ::testing::TestWithParam<Format>
{
};

// Each rate and layout: blocks of every awkward size up to the announced maximum, and for
// every colour the measured delay equals the latency the host was told.
TEST_P (FormatSweep, EveryBlockSizeStaysFiniteAndTheLatencyIsTheRealDelay)
{
    const auto [rate, channels] = GetParam();
    const int prepared = 16384;

    auto p = loadBuiltPlugin (rate, prepared);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (useChannels (*p, channels));
    p->prepareToPlay (rate, prepared);

    juce::Random random (7);
    for (const int block : { 1, 7, 16, 511, 4096, 16384 })
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        const auto run = feed (*p, channels, block, std::max (block, 4096), random);
        EXPECT_EQ (run.nonFinite, 0);
        EXPECT_LT (run.peak, outputBound);
        EXPECT_GT (run.peak, 0.0f);
    }

    const int told = p->getLatencySamples();
    EXPECT_GT (told, 0);

    for (const float colour : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE ("colour " + std::to_string (colour));
        setNormalised (*p, "Ratio", 0.0f);
        setNormalised (*p, "Colour", colour);
        p->prepareToPlay (rate, prepared); // start from silence: the earlier noise must not leak in
        EXPECT_EQ (p->getLatencySamples(), told);
        EXPECT_EQ (measuredDelay (*p, channels, 512), told);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndLayouts, FormatSweep,
                          ::testing::Values (Format { 22050.0, 2 }, Format { 44100.0, 2 }, Format { 48000.0, 1 },
                                             Format { 48000.0, 2 }, Format { 88200.0, 1 }, Format { 96000.0, 2 },
                                             Format { 176400.0, 2 }, Format { 192000.0, 1 }, Format { 192000.0, 2 }),
                          [] (const auto& test)
                          {
                              return std::to_string ((int) test.param.rate) + (test.param.channels == 1 ? "Mono" : "Stereo");
                          });

// One instance, prepared again and again in the middle of a stream with other rates and
// sizes, as hosts do when the user changes the audio settings.
TEST (FormatSweepStream, RepeatedPreparesWithChangingRatesAndSizes)
{
    auto p = loadBuiltPlugin (44100.0, 512);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (44100.0, 512);

    const std::pair<double, int> settings[] = { { 44100.0, 512 }, { 192000.0, 16 }, { 22050.0, 4096 }, { 96000.0, 7 },
                                                { 48000.0, 1 }, { 48000.0, 16384 }, { 88200.0, 511 }, { 44100.0, 512 } };
    juce::Random random (3);
    setNormalised (*p, "Colour", 1.0f);
    setNormalised (*p, "Make-up", 1.0f);

    for (const auto& [rate, block] : settings)
    {
        SCOPED_TRACE (std::to_string ((int) rate) + " Hz, " + std::to_string (block));
        p->releaseResources();
        p->prepareToPlay (rate, block);

        // Blocks of the announced size, then shorter ones of an odd length.
        for (const int n : { block, std::max (1, block / 3 + 1) })
        {
            const auto run = feed (*p, 2, n, std::max (n, 2048), random);
            EXPECT_EQ (run.nonFinite, 0);
            EXPECT_LT (run.peak, outputBound);
        }
    }

    setNormalised (*p, "Make-up", 0.0f);
    setNormalised (*p, "Ratio", 0.0f);
    p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (measuredDelay (*p, 2, 512), p->getLatencySamples());
}

// Every parameter at each end of its range, alone and all together, in every colour: the
// output stays finite and bounded, and the latency never moves.
TEST (FormatSweepExtremes, EveryRangeEndInEveryColour)
{
    auto p = loadBuiltPlugin (48000.0, 512);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 512);
    const int told = p->getLatencySamples();
    juce::Random random (11);

    std::vector<std::pair<juce::String, std::vector<std::pair<juce::String, float>>>> settings;
    for (const auto& name : ourParameterNames())
        for (const float end : { 0.0f, 1.0f })
            settings.push_back ({ name + (end > 0.5f ? " max" : " min"), { { name, end } } });

    for (const float end : { 0.0f, 1.0f })
    {
        std::vector<std::pair<juce::String, float>> all;
        for (const auto& name : ourParameterNames())
            all.push_back ({ name, end });
        settings.push_back ({ end > 0.5f ? "all max" : "all min", all });
    }

    // The loudest the chain can be: no reduction, every gain up.
    settings.push_back ({ "loudest", { { "Ratio", 0.0f }, { "Make-up", 1.0f }, { "Auto make-up", 1.0f },
                                       { "Mix", 1.0f }, { "Output", 1.0f } } });

    for (const float colour : { 0.0f, 0.5f, 1.0f })
    {
        for (const auto& [what, values] : settings)
        {
            SCOPED_TRACE (what + ", colour " + juce::String (colour));
            resetToDefaults (*p);
            setNormalised (*p, "Colour", colour);
            for (const auto& [name, value] : values)
                setNormalised (*p, name, value);

            const auto run = feed (*p, 2, 512, 8192, random);
            EXPECT_EQ (run.nonFinite, 0);
            EXPECT_LT (run.peak, outputBound);
            EXPECT_EQ (p->getLatencySamples(), told);
        }
    }
}
} // namespace
