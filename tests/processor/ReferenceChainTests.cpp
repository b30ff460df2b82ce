// The whole processor against the same chain with juce::dsp::Oversampling<float> in the colour
// stage (the shipped compressor, shaping, delays and DC filter around it; the mix written out
// from its formula): the output must be the same bits for every colour, through colour
// switches, both layouts and re-prepares at the usual sample rates.

#include "ProcessorFixture.h"
#include "../support/ReferenceColorStage.h"

#include "dsp/Compressor.h"
#include "dsp/Delay.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace
{

using kdvtest::plainValue;

// Comparing bits is stricter than comparing floats: 0.0f == -0.0f holds although their bits are 0
// and 0x80000000, while a NaN never equals itself even with the same bits. The copy through memcpy
// avoids the undefined behaviour of reading a float through an integer pointer.
std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

// Compressor, colour stage and dry delay all carry state from one call to the next, so process()
// must get the same blocks, in the same order, as the processor it is compared with, after one
// prepare().
struct ReferenceChain
{
    dyn::Compressor compressor;
    kdvtest::ReferenceColorStage colour;
    dyn::Delay dryDelay;
    std::vector<float> dry[2];

    // The colour stage goes before the delay because its latency sets the delay's length.
    // `capacity` is the largest n that process() may be given, as the dry buffers are never
    // resized there.
    void prepare (double sampleRate, int capacity)
    {
        compressor.prepare (sampleRate);
        colour.prepare (sampleRate, capacity);
        dryDelay.setLength (colour.latency);
        dry[0].assign ((size_t) capacity, 0.0f);
        dry[1].assign ((size_t) capacity, 0.0f);
    }

    // Settings as the processor reads them; mix and output must not be ramping.
    void process (const cp::Processor& p, float* const* channels, int numChannels, int n)
    {
        juce::ScopedNoDenormals noDenormals; // as processBlock

        // The stages below work in place, so the dry signal has to be copied before the compressor
        // overwrites it.
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (channels[ch], channels[ch] + n, dry[ch].begin());

        dyn::CompParams params;
        params.thresholdDb = plainValue (p, "cp_threshold");
        params.ratio = plainValue (p, "cp_ratio");
        params.attackMs = plainValue (p, "cp_attack");
        params.releaseMs = plainValue (p, "cp_release");
        params.kneeDb = plainValue (p, "cp_knee");
        params.sidechainHz = plainValue (p, "cp_sidechain");
        // The sum is formed in double and rounded to float once; rounding at another point could
        // change the last bit.
        params.makeupDb = (float) ((double) plainValue (p, "cp_makeup")
                                   + cp::Processor::autoMakeupDb (params.thresholdDb, params.ratio, params.kneeDb,
                                                                  plainValue (p, "cp_auto") > 0.5f));

        compressor.process (channels, numChannels, n, params);
        colour.process (channels, numChannels, n, (int) plainValue (p, "cp_color"), 4.0f);

        float* dryChannels[2] = { dry[0].data(), dry[1].data() };
        // Delays the dry copy by the colour stage's latency, so that both signals line up in the
        // mix.
        dryDelay.process (dryChannels, numChannels, n);

        // With the test's settings, 70 % gives m = 0.7 and -3 dB gives g = 10^(-0.15), about
        // 0.708.
        const float m = 0.01f * plainValue (p, "cp_mix");
        const float g = (float) std::pow (10.0, (double) plainValue (p, "cp_output") / 20.0);

        for (int i = 0; i < n; ++i)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float wet = channels[ch][i], d = dry[ch][(size_t) i];
                // For wet 0.5, dry 0.1 and m 0.7 the blend is 0.4 * 0.7 + 0.1 = 0.38, then times
                // g. Fully wet is a case of its own since (wet - d) + d may not round back to wet.
                channels[ch][i] = m >= 1.0f ? wet * g : m <= 0.0f ? d * g : ((wet - d) * m + d) * g;
            }
        }
    }
};

} // namespace

TEST (ReferenceChain, ProcessorEqualsTheChainWithJucesOversamplerBitForBit)
{
    constexpr int capacity = 512;
    // Read as a cycle, the twelve entries hold every ordered pair of the three colours: all six
    // changes, and each colour staying for a second block.
    const int switching[] = { 1, 1, 2, 0, 2, 1, 0, 0, 1, 2, 2, 0 };
    struct Sequence { const char* name; std::function<int (int)> colourOf; };
    const Sequence sequences[] = {
        { "Clean", [] (int) { return 0; } },
        { "Warm", [] (int) { return 1; } },
        { "Tape", [] (int) { return 2; } },
        { "switching", [&] (int block) { return switching[block % 12]; } },
    };

    for (const int numChannels : { 2, 1 })
    {
        // One processor serves all rates and sequences of a layout, so anything a re-prepare
        // failed to clear would differ from the new reference built for each run.
        cp::Processor processor;
        ASSERT_TRUE (kdvtest::setLayout (processor, numChannels));

        // Compressing hard, side-chain filter on, a dry/wet blend and an output gain: every
        // per-sample path of the chain does arithmetic.
        kdvtest::setParam (processor, "cp_threshold", -30.0f);
        kdvtest::setParam (processor, "cp_ratio", 6.0f);
        kdvtest::setParam (processor, "cp_sidechain", 100.0f);
        kdvtest::setParam (processor, "cp_mix", 70.0f);
        kdvtest::setParam (processor, "cp_output", -3.0f);

        for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        {
            for (const auto& sequence : sequences)
            {
                // A fresh prepare of the same processor: smoothers jump to the settings.
                kdvtest::setParam (processor, "cp_color", 0.0f);
                processor.prepareToPlay (sampleRate, capacity);
                ReferenceChain reference;
                reference.prepare (sampleRate, capacity);
                ASSERT_EQ (processor.getLatencySamples(), reference.colour.latency);

                auto ours = kdvtest::noise ((size_t) sampleRate, 0.8f, 5);
                // At 44100 Hz this puts 15 clicks into the one second of noise, the first at
                // sample 0.
                for (size_t i = 0; i < ours.size(); i += 3001)
                    ours.left[i] = ours.right[i] = 1.0f; // clicks for the curves' extremes
                // Copied after the clicks are in, so both chains start from identical input.
                auto theirs = ours;

                // Seeded anew for each run, so a failing block comes back at the same place when
                // the test is repeated.
                std::mt19937 sizes (17);
                std::uniform_int_distribution<int> randomSize (1, capacity);
                juce::MidiBuffer midi;
                int block = 0;

                for (size_t start = 0; start < ours.size(); ++block)
                {
                    const int n = (int) std::min ((size_t) randomSize (sizes), ours.size() - start);
                    // Set before either chain runs, since the reference reads its settings from
                    // the processor. The prepare was done with colour 0, so the Warm run changes
                    // colour at its very first block.
                    kdvtest::setParam (processor, "cp_color", (float) sequence.colourOf (block));

                    float* a[2] = { ours.left.data() + start, ours.right.data() + start };
                    float* b[2] = { theirs.left.data() + start, theirs.right.data() + start };
                    juce::AudioBuffer<float> buffer (a, numChannels, n);
                    processor.processBlock (buffer, midi);
                    reference.process (processor, b, numChannels, n);

                    // The first mismatch ends the test: with state carried along, later samples
                    // would mostly repeat the same failure.
                    for (int ch = 0; ch < numChannels; ++ch)
                        for (int i = 0; i < n; ++i)
                            ASSERT_EQ (bitsOf (a[ch][i]), bitsOf (b[ch][i]))
                                << sequence.name << ", " << sampleRate << " Hz, " << numChannels << " ch, block " << block
                                << " (" << n << " samples), channel " << ch << ", sample " << i;

                    start += (size_t) n;
                }
            }
        }
    }
}
