// dyn::Oversampler against juce::dsp::Oversampling<float> in the configuration it replaces
// (2 channels, order 2, half-band equiripple FIR, maximum quality, integer latency): the 4x
// signal and the down-sampled output must be the same bits, for every kernel this CPU runs.
// JUCE's oversampler here is the one compiled into the shipped library with the shipped flags,
// so a multiply-add that the compiler fuses in one path and not in the other shows up as a
// difference.

#include "dsp/Oversampler.h"

#include "Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using Kernel = dyn::Oversampler::Kernel;
using JuceOversampling = juce::dsp::Oversampling<float>;

std::vector<Kernel> availableKernels()
{
    std::vector<Kernel> kernels;

    for (auto k : { Kernel::scalar, Kernel::sse2, Kernel::avx, Kernel::avx512 })
        if (dyn::Oversampler::isAvailable (k))
            kernels.push_back (k);

    return kernels;
}

const char* name (Kernel k)
{
    return k == Kernel::scalar ? "scalar" : k == Kernel::sse2 ? "sse2" : k == Kernel::avx ? "avx" : "avx512";
}

std::unique_ptr<JuceOversampling> makeReference (int capacity)
{
    auto os = std::make_unique<JuceOversampling> (2, 2, JuceOversampling::filterHalfBandFIREquiripple, true, true);
    os->initProcessing (static_cast<size_t> (capacity));
    return os;
}

// Index of the first sample whose bits differ, or -1.
int firstDifference (const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (dsptest::bits (a[i]) != dsptest::bits (b[i]))
            return i;

    return -1;
}

enum class Input { noise, impulses, squares, denormals, silenceThenSignal };

const char* name (Input s)
{
    switch (s)
    {
        case Input::noise:             return "noise";
        case Input::impulses:          return "impulses";
        case Input::squares:           return "full-scale squares";
        case Input::denormals:         return "denormal range";
        case Input::silenceThenSignal: return "silence then signal";
    }

    return "";
}

std::vector<float> makeInput (Input s, int numSamples, std::uint32_t seed)
{
    std::vector<float> x (static_cast<size_t> (numSamples), 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        auto& y = x[static_cast<size_t> (i)];

        switch (s)
        {
            case Input::noise:             y = unit (rng); break;
            case Input::impulses:          y = i % 397 == 5 ? (i % 2 == 0 ? 1.0f : -1.0f) : 0.0f; break;
            case Input::squares:           y = (i / 37) % 2 == 0 ? 1.0f : -1.0f; break;
            case Input::denormals:         y = unit (rng) * (i % 3 == 0 ? 1e-39f : 1e-36f); break;
            case Input::silenceThenSignal: y = i < numSamples / 2 ? 0.0f : unit (rng); break;
        }
    }

    return x;
}

// Ours and JUCE's side by side over one stream. Between up and down, both 4x signals get the
// same deterministic change (a gain and, for noise, 4x-rate noise of its own), so the down path
// is tested on a full-band signal that is not just its own up path's output.
struct Pair
{
    int capacity;
    dyn::Oversampler ours;
    std::unique_ptr<JuceOversampling> juce;
    std::mt19937 extraRng { 99 };

    Pair (int cap, Kernel kernel) : capacity (cap)
    {
        ours.prepare (capacity);
        ours.useKernel (kernel);
        juce = makeReference (capacity);
    }

    void reprepare (Kernel kernel)
    {
        ours.prepare (capacity);
        ours.useKernel (kernel);
        juce = makeReference (capacity);
    }

    void reset()
    {
        ours.reset();
        juce->reset();
    }

    // Processes one block of each channel at in[ch] + start; returns an error text or "".
    std::string block (const std::vector<float>* in, int numChannels, int start, int n, bool addNoise)
    {
        std::vector<float> a[2], b[2];
        float* pa[2] {};
        float* pb[2] {};

        for (int ch = 0; ch < numChannels; ++ch)
        {
            a[ch].assign (in[ch].begin() + start, in[ch].begin() + start + n);
            b[ch] = a[ch];
            pa[ch] = a[ch].data();
            pb[ch] = b[ch].data();
        }

        juce::dsp::AudioBlock<float> juceBlock (pb, static_cast<size_t> (numChannels), static_cast<size_t> (n));
        ours.processUp (pa, numChannels, n);
        auto up = juce->processSamplesUp (juceBlock);

        std::uniform_real_distribution<float> extra (-0.5f, 0.5f);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* o = ours.getOversampled (ch);
            float* j = up.getChannelPointer (static_cast<size_t> (ch));

            if (const int at = firstDifference (o, j, 4 * n); at >= 0)
                return "4x signal, channel " + std::to_string (ch) + ", block sample " + std::to_string (at);

            for (int i = 0; i < 4 * n; ++i)
            {
                const float e = addNoise ? extra (extraRng) : 0.0f;
                o[i] = o[i] * 1.5f + e;
                j[i] = j[i] * 1.5f + e;
            }
        }

        ours.processDown (pa, numChannels, n);
        juce->processSamplesDown (juceBlock);

        for (int ch = 0; ch < numChannels; ++ch)
            if (const int at = firstDifference (pa[ch], pb[ch], n); at >= 0)
                return "output, channel " + std::to_string (ch) + ", block sample " + std::to_string (at);

        return {};
    }
};

} // namespace

TEST (Oversampler, LatencyIsJucesRoundedAndTheSameForEveryPrepare)
{
    for (int capacity : { 1, 64, 4096 })
    {
        dyn::Oversampler ours;
        ours.prepare (capacity);
        EXPECT_EQ (ours.latency, static_cast<int> (std::lroundf (makeReference (capacity)->getLatencyInSamples())));
        EXPECT_EQ (ours.latency, 61) << "a change in JUCE's filter design or latency rounding";
    }
}

// The table: every kernel x input x channel count x block-size pattern. Each stream runs on
// through a reset and a re-prepare, both applied to ours and JUCE's alike.
TEST (Oversampler, EqualsJucesOversamplerBitForBit)
{
    constexpr int capacity = 1024;
    const int blockPatterns[] = { 1, 3, 64, 511, 512, capacity, -1 }; // -1: random sizes 1 ... capacity

    for (const auto kernel : availableKernels())
    {
        for (const auto input : { Input::noise, Input::impulses, Input::squares, Input::denormals, Input::silenceThenSignal })
        {
            for (const bool flushDenormals : { false, true })
            {
                if (flushDenormals && input != Input::denormals)
                    continue;

                for (const int numChannels : { 1, 2 })
                {
                    for (const int pattern : blockPatterns)
                    {
                        // Short blocks need fewer samples to cover many block boundaries.
                        const int length = pattern == 1 ? 1500 : pattern == 3 ? 4000 : 12 * capacity;
                        const std::vector<float> in[2] = { makeInput (input, length, 1), makeInput (input, length, 2) };
                        const bool addNoise = input == Input::noise;

                        std::unique_ptr<juce::ScopedNoDenormals> ftz;
                        if (flushDenormals)
                            ftz = std::make_unique<juce::ScopedNoDenormals>();

                        Pair pair (capacity, kernel);
                        std::mt19937 sizes (7);
                        std::uniform_int_distribution<int> randomSize (1, capacity);
                        int blockIndex = 0;
                        bool wasReset = false, wasReprepared = false;

                        for (int start = 0; start < length; ++blockIndex)
                        {
                            // A third of the way: reset. Two thirds: a fresh prepare.
                            if (! wasReset && start >= length / 3)
                            {
                                pair.reset();
                                wasReset = true;
                            }

                            if (! wasReprepared && start >= 2 * length / 3)
                            {
                                pair.reprepare (kernel);
                                wasReprepared = true;
                            }

                            const int n = std::min (length - start, pattern > 0 ? pattern : randomSize (sizes));
                            const auto error = pair.block (in, numChannels, start, n, addNoise);
                            ASSERT_EQ (error, "") << name (kernel) << ", " << name (input) << (flushDenormals ? " (flushed)" : "")
                                                  << ", " << numChannels << " ch, blocks of " << pattern
                                                  << ", block " << blockIndex << " at " << start;
                            start += n;
                        }
                    }
                }
            }
        }
    }
}

// State continuity over a long stream: 10 s at 48 kHz of noise with impulses, stereo, random
// block sizes; then after each of two re-prepares 2 s more in fixed blocks of 441 and 96.
TEST (Oversampler, LongStreamStaysBitIdentical)
{
    constexpr int capacity = 512;
    const int length = 10 * 48000;

    for (const auto kernel : availableKernels())
    {
        std::vector<float> in[2] = { makeInput (Input::noise, length, 11), makeInput (Input::noise, length, 12) };

        for (int i = 0; i < length; i += 4801)
            in[0][static_cast<size_t> (i)] = 1.0f;

        Pair pair (capacity, kernel);
        std::mt19937 sizes (3);
        std::uniform_int_distribution<int> randomSize (1, capacity);
        int start = 0;

        while (start < length)
        {
            const int n = std::min (length - start, randomSize (sizes));
            ASSERT_EQ (pair.block (in, 2, start, n, true), "") << name (kernel) << " at " << start;
            start += n;
        }

        for (const int blockSize : { 441, 96 })
        {
            pair.reprepare (kernel);

            for (start = 0; start < 2 * 48000; start += blockSize)
                ASSERT_EQ (pair.block (in, 2, start, blockSize, true), "") << name (kernel) << " blocks of " << blockSize << " at " << start;
        }
    }
}
