// The processor under a host's automation (every parameter moving on every block, the colour
// and the auto make-up switching; tests/alloc/AutomationLanes.h) against its chain written out
// the way it was before automation was made cheaper: the dsp units, each block's settings
// computed from the parameters directly, and the mix and output ramps through
// juce::SmoothedValue one sample at a time. The output must be the same bits: the same
// smoothing, the same ramps, the same coefficients.

#include "ProcessorFixture.h"
#include "../alloc/AutomationLanes.h"

#include "dsp/ColorStage.h"
#include "dsp/Compressor.h"
#include "dsp/Delay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace
{
using kdvtest::plainValue;

std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

float dbToGain (float db) { return (float) std::pow (10.0, (double) db / 20.0); }

struct LiteralChain
{
    dyn::Compressor compressor;
    dyn::ColorStage colour;
    dyn::Delay dryDelay;
    std::vector<float> dry[2];
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix, output;

    void prepare (const cp::Processor& p, double sampleRate, int capacity)
    {
        compressor.prepare (sampleRate);
        colour.prepare (sampleRate, capacity);
        dryDelay.setLength (colour.getLatency());
        dry[0].assign ((size_t) capacity, 0.0f);
        dry[1].assign ((size_t) capacity, 0.0f);
        mix.reset (sampleRate, 0.02);
        output.reset (sampleRate, 0.02);
        mix.setCurrentAndTargetValue (0.01f * plainValue (p, "cp_mix"));
        output.setCurrentAndTargetValue (dbToGain (plainValue (p, "cp_output")));
    }

    void process (const cp::Processor& p, float* const* channels, int numChannels, int n)
    {
        juce::ScopedNoDenormals noDenormals; // as processBlock

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (channels[ch], channels[ch] + n, dry[ch].begin());

        dyn::CompParams params;
        params.thresholdDb = plainValue (p, "cp_threshold");
        params.ratio = plainValue (p, "cp_ratio");
        params.attackMs = plainValue (p, "cp_attack");
        params.releaseMs = plainValue (p, "cp_release");
        params.kneeDb = plainValue (p, "cp_knee");
        params.sidechainHz = plainValue (p, "cp_sidechain");
        params.makeupDb = (float) ((double) plainValue (p, "cp_makeup")
                                   + cp::Processor::autoMakeupDb (params.thresholdDb, params.ratio, params.kneeDb,
                                                                  plainValue (p, "cp_auto") > 0.5f));

        compressor.process (channels, numChannels, n, params);
        colour.process (channels, numChannels, n, (int) plainValue (p, "cp_color"), 4.0f);

        float* dryChannels[2] = { dry[0].data(), dry[1].data() };
        dryDelay.process (dryChannels, numChannels, n);

        mix.setTargetValue (0.01f * plainValue (p, "cp_mix"));
        output.setTargetValue (dbToGain (plainValue (p, "cp_output")));

        for (int i = 0; i < n; ++i)
        {
            const float m = mix.getNextValue(), g = output.getNextValue();

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float wet = channels[ch][i], d = dry[ch][(size_t) i];
                channels[ch][i] = m >= 1.0f ? wet * g : m <= 0.0f ? d * g : ((wet - d) * m + d) * g;
            }
        }
    }
};
} // namespace

TEST (AutomationReference, EveryLaneMovingGivesTheLiteralChainsBitsBitForBit)
{
    struct Case { double sampleRate; int channels; };

    for (const auto c : { Case { 48000.0, 2 }, Case { 44100.0, 2 }, Case { 96000.0, 1 } })
    {
        constexpr int capacity = 512;
        cp::Processor processor;
        ASSERT_TRUE (kdvtest::setLayout (processor, c.channels));
        kdvlanes::applyLanes (processor, 0, 1);
        processor.prepareToPlay (c.sampleRate, capacity);
        LiteralChain reference;
        reference.prepare (processor, c.sampleRate, capacity);

        auto ours = kdvtest::noise ((size_t) (1.5 * c.sampleRate), 0.7f, 21);
        for (size_t i = 0; i < ours.size(); ++i) // a swelling level, so the gain moves both ways
            ours.left[i] *= (float) (0.5 + 0.5 * std::sin (0.0003 * (double) i)), ours.right[i] *= 0.8f;
        auto theirs = ours;

        std::mt19937 sizes (4);
        std::uniform_int_distribution<int> randomSize (1, capacity);
        juce::MidiBuffer midi;

        for (size_t start = 0, block = 0; start < ours.size(); ++block)
        {
            // The lanes move on most blocks; every third stretch of 40 they hold, so ramps end
            // inside a block and the still path runs too. The switches flip every 1 or 7 blocks.
            if ((block / 40) % 3 != 2)
                kdvlanes::applyLanes (processor, (long) block, block < 400 ? 1 : 7);

            const int n = (int) std::min ((size_t) randomSize (sizes), ours.size() - start);
            float* a[2] = { ours.left.data() + start, ours.right.data() + start };
            float* b[2] = { theirs.left.data() + start, theirs.right.data() + start };
            juce::AudioBuffer<float> buffer (a, c.channels, n);
            processor.processBlock (buffer, midi);
            reference.process (processor, b, c.channels, n);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (bitsOf (a[ch][i]), bitsOf (b[ch][i]))
                        << c.sampleRate << " Hz, " << c.channels << " ch, block " << block << " (" << n
                        << " samples), channel " << ch << ", sample " << i;

            start += (size_t) n;
        }
    }
}

// The mix ramping into and out of its ends (fully dry and fully wet) while the output gain
// ramps too, in blocks of whole vectors and ragged ones: the samples where the ramped mix
// reaches 0 or 1 take the dry or the wet alone, as the literal chain's branches do.
TEST (AutomationReference, MixRampingThroughItsEndsGivesTheLiteralChainsBits)
{
    constexpr double sampleRate = 48000.0;
    constexpr int capacity = 256;
    cp::Processor processor;
    ASSERT_TRUE (kdvtest::setLayout (processor, 2));
    kdvlanes::applyStatic (processor, 1);
    processor.prepareToPlay (sampleRate, capacity);
    LiteralChain reference;
    reference.prepare (processor, sampleRate, capacity);

    auto ours = kdvtest::noise ((size_t) sampleRate, 0.5f, 8);
    auto theirs = ours;
    const int sizes[] = { 16, 64, 256, 48, 37, 160 };
    juce::MidiBuffer midi;

    for (size_t start = 0, block = 0; start < ours.size(); ++block)
    {
        // Each mix held for 12 blocks (about 1100 samples, longer than the ramp), so the ramp
        // reaches 0 % or 100 % and stays there while the output gain keeps ramping.
        const float mixes[] = { 0.0f, 100.0f, 40.0f, 0.0f, 2.0f, 100.0f, 97.0f };
        kdvlanes::setPlain (processor, "cp_mix", mixes[(block / 12) % 7]);
        kdvlanes::setPlain (processor, "cp_output", (float) (block % 13) - 6.0f);

        const int n = (int) std::min ((size_t) sizes[block % 6], ours.size() - start);
        float* a[2] = { ours.left.data() + start, ours.right.data() + start };
        float* b[2] = { theirs.left.data() + start, theirs.right.data() + start };
        juce::AudioBuffer<float> buffer (a, 2, n);
        processor.processBlock (buffer, midi);
        reference.process (processor, b, 2, n);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (bitsOf (a[ch][i]), bitsOf (b[ch][i])) << "block " << block << " (" << n << " samples), channel " << ch << ", sample " << i;

        start += (size_t) n;
    }
}
