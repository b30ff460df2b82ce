#include "ProcessorFixture.h"
#include "NoDenormalsIfNeeded.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

using namespace kdvtest;

namespace
{
constexpr float silenceDb = -120.0f;

bool allFinite (const Signal& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
            return false;
    return true;
}
}

// With Clean colour, ratio 1, no make-up, full mix and 0 dB output, the plug-in is a pure
// delay of the reported latency, sample for sample, whatever the rate and block size.
TEST (AudioPath, TransparentSettingsGiveTheInputDelayedByTheLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 1, 16, 100, 512, 1500 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            cp::Processor p;
            setTransparent (p);
            p.prepareToPlay (rate, 512);

            const auto latency = (size_t) p.getLatencySamples();
            EXPECT_GT (latency, 0u);

            const auto input = noise (4096, 0.9f);
            auto output = input;
            process (p, output, block);

            for (size_t i = 0; i < input.size(); ++i)
            {
                const auto expectedL = i < latency ? 0.0f : input.left[i - latency];
                const auto expectedR = i < latency ? 0.0f : input.right[i - latency];
                ASSERT_EQ (output.left[i], expectedL) << i;
                ASSERT_EQ (output.right[i], expectedR) << i;
            }
        }
}

// At 0 % mix only the aligned dry signal is heard, scaled by the output gain, for every
// colour and however hard the compressor works.
TEST (AudioPath, DryOnlyMixIsTheDelayedInputTimesTheOutputGain)
{
    for (const int colour : { 0, 1, 2 })
    {
        SCOPED_TRACE (colour);
        cp::Processor p;
        setParam (p, "cp_mix", 0.0f);
        setParam (p, "cp_output", -6.0f);
        setParam (p, "cp_color", (float) colour);
        setParam (p, "cp_threshold", -40.0f);
        p.prepareToPlay (48000.0, 256);

        const auto latency = (size_t) p.getLatencySamples();
        const auto gain = (float) std::pow (10.0, -6.0 / 20.0);
        const auto input = noise (3000, 0.8f, colour + 3);
        auto output = input;
        process (p, output, 256);

        for (size_t i = latency; i < input.size(); ++i)
            ASSERT_EQ (output.left[i], input.left[i - latency] * gain) << i;
        EXPECT_LT (p.gainReductionDb.load(), -3.0f); // the wet chain keeps running
    }
}

TEST (AudioPath, OutputChangeRampsLinearlyOver20Milliseconds)
{
    cp::Processor p;
    setTransparent (p);
    p.prepareToPlay (48000.0, 512);
    const auto latency = (size_t) p.getLatencySamples();

    Signal dc (4096);
    std::fill (dc.left.begin(), dc.left.end(), 0.25f);
    std::fill (dc.right.begin(), dc.right.end(), 0.25f);
    auto settle = dc;
    process (p, settle, 512); // fills the delay lines with the constant

    setParam (p, "cp_output", 12.0f);
    auto out = dc;
    process (p, out, 512);

    // Gain per sample: from 1 to 10^(12/20) in 960 equal steps, then constant.
    const auto target = (float) std::pow (10.0, 12.0 / 20.0);
    const auto step = (target - 1.0f) / 960.0f;
    for (size_t k = 0; k < 1200; ++k)
    {
        const auto expected = k < 960 ? 1.0f + step * (float) (k + 1) : target;
        ASSERT_NEAR (out.left[k] / 0.25f, expected, 2.0e-4f) << k;
    }
    (void) latency;
}

TEST (AudioPath, MixChangeRampsTheProportionLinearly)
{
    cp::Processor p;
    setTransparent (p);
    setParam (p, "cp_auto", 0.0f);
    setParam (p, "cp_makeup", 12.0f); // wet = dry x 10^(12/20) once settled
    p.prepareToPlay (48000.0, 512);

    Signal dc (8192);
    std::fill (dc.left.begin(), dc.left.end(), 0.1f);
    std::fill (dc.right.begin(), dc.right.end(), 0.1f);
    auto settle = dc;
    process (p, settle, 512);

    setParam (p, "cp_mix", 50.0f);
    auto out = dc;
    process (p, out, 512);

    const auto wetGain = (float) std::pow (10.0, 12.0 / 20.0);
    for (size_t k = 0; k < 1100; ++k)
    {
        const auto m = (out.left[k] / 0.1f - 1.0f) / (wetGain - 1.0f);
        const auto expected = k < 960 ? 1.0f - 0.5f * (float) (k + 1) / 960.0f : 0.5f;
        ASSERT_NEAR (m, expected, 1.0e-4f) << k;
    }
}

// A block 2.5 times the prepared capacity is three chunks, each exactly as if the host had
// delivered it on its own; the meters then hold the loudest chunk.
TEST (AudioPath, OversizedBlocksEqualTheSameAudioInCapacitySizedBlocks)
{
    cp::Processor whole, pieces;
    for (auto* p : { &whole, &pieces })
    {
        setParam (*p, "cp_color", 1.0f);
        setParam (*p, "cp_threshold", -30.0f);
        p->prepareToPlay (48000.0, 64);
    }

    auto input = noise (160, 0.9f);
    for (size_t i = 128; i < 160; ++i)
        input.left[i] = input.right[i] = 0.01f; // a quieter last chunk
    auto a = input, b = input;

    process (whole, a, 160);
    juce::MidiBuffer midi;
    for (const auto& [start, length] : { std::pair<size_t, int> { 0, 64 }, { 64, 64 }, { 128, 32 } })
    {
        float* channels[2] = { b.left.data() + start, b.right.data() + start };
        juce::AudioBuffer<float> chunk (channels, 2, length);
        pieces.processBlock (chunk, midi);
    }

    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_EQ (whole.inputLevelDb.load(), pieces.inputLevelDb.load());
    EXPECT_EQ (whole.outputLevelDb.load(), pieces.outputLevelDb.load());

    float loudest = 0.0f;
    for (size_t i = 0; i < 128; ++i)
        loudest = std::max ({ loudest, std::abs (input.left[i]), std::abs (input.right[i]) });
    EXPECT_FLOAT_EQ (whole.inputLevelDb.load(), (float) (20.0 * std::log10 ((double) loudest)));
}

// A host may cut the same stream into blocks of any sizes, and may change them as it goes:
// every colour gives the same bits, compression, colour and mix at work.
TEST (AudioPath, SameAudioWhateverTheBlockSizes)
{
    const auto input = noise (6000, 0.9f, 7);

    juce::Random random (33);
    std::vector<int> randomSizes;
    for (int total = 0; total < (int) input.size(); total += randomSizes.back())
        randomSizes.push_back (1 + random.nextInt (512));

    const std::vector<std::vector<int>> cuts { { 32 }, { 33 }, { 1 }, { 511 }, randomSizes };

    for (const int colour : { 0, 1, 2 })
    {
        std::vector<Signal> outputs;

        for (const auto& sizes : cuts)
        {
            cp::Processor p;
            setParam (p, "cp_color", (float) colour);
            setParam (p, "cp_threshold", -30.0f);
            setParam (p, "cp_sidechain", 80.0f);
            setParam (p, "cp_mix", 70.0f);
            p.prepareToPlay (48000.0, 512);

            auto s = input;
            juce::MidiBuffer midi;

            for (size_t start = 0, k = 0; start < s.size(); ++k)
            {
                const auto n = std::min ((size_t) sizes[k % sizes.size()], s.size() - start);
                float* channels[2] = { s.left.data() + start, s.right.data() + start };
                juce::AudioBuffer<float> buffer (channels, 2, (int) n);
                p.processBlock (buffer, midi);
                start += n;
            }

            outputs.push_back (s);
        }

        for (size_t c = 1; c < cuts.size(); ++c)
        {
            SCOPED_TRACE ("colour " + std::to_string (colour) + ", cut " + std::to_string (c));
            EXPECT_EQ (outputs[c].left, outputs[0].left);
            EXPECT_EQ (outputs[c].right, outputs[0].right);
        }
    }
}

TEST (AudioPath, MonoLayoutNeverTouchesASecondChannel)
{
    cp::Processor p;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    setTransparent (p);
    p.prepareToPlay (48000.0, 256);

    auto s = noise (1024, 0.5f);
    const auto untouched = s.right;
    const auto input = s.left;
    process (p, s, 256, 2);

    EXPECT_EQ (s.right, untouched);
    const auto latency = (size_t) p.getLatencySamples();
    for (size_t i = latency; i < s.size(); ++i)
        ASSERT_EQ (s.left[i], input[i - latency]);
}

TEST (AudioPath, MetersReadSilenceAndPeaks)
{
    cp::Processor p;
    p.prepareToPlay (48000.0, 512);

    Signal zeros (512);
    process (p, zeros, 512);
    EXPECT_EQ (p.inputLevelDb.load(), silenceDb);
    EXPECT_EQ (p.outputLevelDb.load(), silenceDb);

    juce::AudioBuffer<float> cleared (2, 512);
    cleared.clear();
    juce::MidiBuffer midi;
    p.processBlock (cleared, midi);
    EXPECT_EQ (p.inputLevelDb.load(), silenceDb);

    Signal one (512);
    one.right[100] = -0.5f;
    process (p, one, 512);
    EXPECT_NEAR (p.inputLevelDb.load(), -6.0206f, 1.0e-3f);
    EXPECT_LE (p.gainReductionDb.load(), 0.0f);

    // A quieter block after it does not lower the level: the reader takes it and swaps in silence.
    Signal quiet (512);
    quiet.left[3] = 0.01f;
    auto again = quiet;
    process (p, quiet, 512);
    EXPECT_NEAR (p.inputLevelDb.exchange (silenceDb), -6.0206f, 1.0e-3f);
    process (p, again, 512);
    EXPECT_NEAR (p.inputLevelDb.load(), -40.0f, 1.0e-3f);
}

// Before the host prepares it, the processor runs on its own 48 kHz / 512 preparation.
TEST (AudioPath, ProcessesBeforeTheHostPrepares)
{
    cp::Processor p, prepared;
    prepared.prepareToPlay (48000.0, 512);

    auto s = noise (1500, 0.5f);
    auto expected = s;
    process (p, s, 1500);
    process (prepared, expected, 1500);

    EXPECT_TRUE (allFinite (s));
    EXPECT_EQ (s.left, expected.left);
    EXPECT_EQ (s.right, expected.right);
    EXPECT_NE (s.left, noise (1500, 0.5f).left) << "the block was not processed";
    EXPECT_EQ (p.getLatencySamples(), prepared.getLatencySamples());
    EXPECT_GT (p.getLatencySamples(), 0);
}

// One block of inf or NaN must not silence the track for good: the next finite block is
// processed exactly as a fresh processor fed silence in place of the bad samples would.
TEST (AudioPath, RecoversFromNonFiniteInput)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (const int colour : { 0, 1, 2 })
        for (const auto value : bad)
        {
            SCOPED_TRACE (juce::String (colour) + " " + juce::String (value));
            cp::Processor p, reference;
            for (auto* proc : { &p, &reference })
            {
                setParam (*proc, "cp_color", (float) colour);
                setParam (*proc, "cp_mix", 70.0f);
                setParam (*proc, "cp_sidechain", 120.0f);
                proc->prepareToPlay (48000.0, 256);
            }

            auto poisoned = noise (256, 0.5f, 9);
            auto cleaned = poisoned;
            poisoned.left[17] = value;
            poisoned.right[200] = value;
            cleaned.left[17] = 0.0f;
            cleaned.right[200] = 0.0f;

            process (p, poisoned, 256);
            process (reference, cleaned, 256);
            EXPECT_TRUE (allFinite (poisoned));
            EXPECT_TRUE (std::isfinite (p.inputLevelDb.load()));

            auto next = noise (4096, 0.5f, 10), expected = next;
            process (p, next, 256);
            process (reference, expected, 256);
            EXPECT_TRUE (allFinite (next));
            EXPECT_EQ (next.left, expected.left);
        }
}

TEST (AudioPath, OverflowInsideTheChainResetsInsteadOfPoisoning)
{
    cp::Processor p;
    setParam (p, "cp_color", 2.0f);
    setParam (p, "cp_ratio", 1.0f);
    setParam (p, "cp_makeup", 24.0f);
    setParam (p, "cp_auto", 0.0f);
    setParam (p, "cp_output", 12.0f);
    p.prepareToPlay (48000.0, 256);

    // The expectation for what follows the overflow: a processor set the same way that never
    // saw it, its state fresh.
    cp::Processor fresh;
    setParam (fresh, "cp_color", 2.0f);
    setParam (fresh, "cp_ratio", 1.0f);
    setParam (fresh, "cp_makeup", 24.0f);
    setParam (fresh, "cp_auto", 0.0f);
    setParam (fresh, "cp_output", 12.0f);
    fresh.prepareToPlay (48000.0, 256);

    // A first ordinary block, so that there is state to reset.
    auto earlier = noise (256, 0.5f, 4);
    process (p, earlier, 256);
    p.outputLevelDb.store (silenceDb);

    Signal huge (256);
    std::fill (huge.left.begin(), huge.left.end(), std::numeric_limits<float>::max());
    std::fill (huge.right.begin(), huge.right.end(), -std::numeric_limits<float>::max());
    process (p, huge, 256);

    // The block is silenced and the output meter reads it so.
    EXPECT_TRUE (std::all_of (huge.left.begin(), huge.left.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_TRUE (std::all_of (huge.right.begin(), huge.right.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_EQ (p.outputLevelDb.load(), silenceDb);

    // The next block recovers: processed exactly as by a fresh state.
    auto next = noise (2048, 0.5f), expected = next;
    process (p, next, 256);
    process (fresh, expected, 256);
    EXPECT_TRUE (allFinite (next));
    EXPECT_EQ (next.left, expected.left);
    EXPECT_EQ (next.right, expected.right);
}

#if defined(__SSE2__)
// processBlock flushes denormals (FTZ and DAZ) whatever mode its caller's thread is in, writing
// the mode only when it must, and hands the caller's mode back. A denormal-range input makes
// the chain's result depend on the mode, so a caller with only one of the bits (or neither)
// must get the bits of a caller with both.
TEST (AudioPath, ProcessesWithDenormalsFlushedWhateverTheCallersModeAndRestoresIt)
{
    constexpr unsigned int ftz = 0x8000, daz = 0x0040;
    const unsigned int callerModes[] = { 0u, ftz, daz, ftz | daz };

    const auto inMode = [] (unsigned int bits, auto&& work)
    {
        const unsigned int saved = _mm_getcsr();
        _mm_setcsr ((saved & ~(ftz | daz)) | bits);
        const unsigned int before = _mm_getcsr();
        work();
        const unsigned int after = _mm_getcsr();
        _mm_setcsr (saved);
        return after == before;
    };

    auto tiny = noise (2048, 1.0e-38f, 5); // mostly below the smallest normal float (1.18e-38)
    for (size_t i = 1024; i < tiny.size(); ++i)
        tiny.left[i] = tiny.right[i] = tiny.left[i] * 1.0e37f; // then audible, on the flushed states

    Signal expected = tiny;
    {
        cp::Processor reference;
        setParam (reference, "cp_mix", 50.0f);
        reference.prepareToPlay (48000.0, 64);
        EXPECT_TRUE (inMode (ftz | daz, [&] { process (reference, expected, 64); }));
    }

    for (const auto mode : callerModes)
    {
        SCOPED_TRACE ("caller's mode bits " + juce::String::toHexString ((int) mode));
        cp::Processor p;
        setParam (p, "cp_mix", 50.0f);
        p.prepareToPlay (48000.0, 64);

        Signal s = tiny;
        EXPECT_TRUE (inMode (mode, [&] { process (p, s, 64); })) << "the caller's mode changed";
        EXPECT_EQ (s.left, expected.left);
        EXPECT_EQ (s.right, expected.right);

        // The guard itself: with one bit set by the caller (which the chain's output above
        // does not tell from both), the other must still be set inside.
        unsigned int inside = 0;
        EXPECT_TRUE (inMode (mode, [&] { const cp::NoDenormalsIfNeeded guard; inside = _mm_getcsr(); }));
        EXPECT_EQ (inside & (ftz | daz), ftz | daz);
    }
}
#endif
