// What a DAW session does to the processor besides playing: stops, transport positions that a
// VST3 host cannot send in one piece (blocks beyond the prepared size), and raw switch values.

#include "ProcessorFixture.h"
#include "../support/TestTransport.h"

#include <cmath>
#include <tuple>

using namespace kdvtest;

namespace
{
using Transport = TestTransport;

// Processes `s` in blocks of `block` while the transport plays on from `start`.
void play (cp::Processor& p, Transport& transport, Signal& s, int block, juce::int64 start)
{
    juce::MidiBuffer midi;
    transport.time = start;

    for (size_t offset = 0; offset < s.size(); offset += (size_t) block)
    {
        const auto n = (int) std::min ((size_t) block, s.size() - offset);
        float* channels[2] = { s.left.data() + offset, s.right.data() + offset };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        p.processBlock (buffer, midi);
        transport.time += n;
    }
}
} // namespace

// After a stop nothing of the old audio may come back: not from the dry delay, the colour
// stage's filters and oversampler, the side-chain filter or the compressor's gain.
TEST (Session, ResetLeavesNothingOfTheAudioBefore)
{
    for (const int colour : { 0, 1, 2 })
    {
        SCOPED_TRACE (colour);
        cp::Processor p;
        setParam (p, "cp_color", (float) colour);
        setParam (p, "cp_mix", 50.0f);
        setParam (p, "cp_sidechain", 150.0f);
        setParam (p, "cp_threshold", -40.0f);
        p.prepareToPlay (48000.0, 512);

        auto loud = noise (8192, 1.0f);
        process (p, loud, 512);

        p.reset();

        Signal silence (4096);
        process (p, silence, 512);

        for (size_t i = 0; i < silence.size(); ++i)
        {
            ASSERT_EQ (silence.left[i], 0.0f) << "sample " << i;
            ASSERT_EQ (silence.right[i], 0.0f) << "sample " << i;
        }

        // The compressor starts from rest too: the next loud block meets no gain reduction.
        EXPECT_EQ (p.gainReductionDb.load(), 0.0f);
    }
}

// A change the smoothers had not yet followed is in place from the first sample after a reset.
TEST (Session, ResetJumpsTheSmoothersToTheirTargets)
{
    cp::Processor p;
    setTransparent (p);
    p.prepareToPlay (48000.0, 512);

    auto before = noise (2048, 0.5f);
    process (p, before, 512);

    setParam (p, "cp_output", -6.0f);
    p.reset();

    const auto input = noise (2048, 0.5f, 2);
    auto output = input;
    process (p, output, 512);

    const auto gain = (float) std::pow (10.0, -6.0 / 20.0);
    const auto latency = (size_t) p.getLatencySamples();

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ (output.left[i], i < latency ? 0.0f : input.left[i - latency] * gain) << "sample " << i;
}

// The transport position is read once per host block: a block beyond the prepared size, split
// into chunks inside, continues the timeline exactly like the same audio in smaller blocks.
TEST (Session, ABlockSplitIntoChunksReadsTheTransportOnce)
{
    cp::Processor split, pieces;
    Transport splitTransport, piecesTransport;

    for (auto* p : { &split, &pieces })
    {
        setParam (*p, "cp_threshold", -36.0f);
        setParam (*p, "cp_ratio", 10.0f);
        setParam (*p, "cp_attack", 1.0f);
        p->prepareToPlay (48000.0, 64);
    }

    split.setPlayHead (&splitTransport);
    pieces.setPlayHead (&piecesTransport);

    const auto input = noise (4800, 0.9f);
    auto a = input, b = input;
    play (split, splitTransport, a, 160, 48017);
    play (pieces, piecesTransport, b, 32, 48017);

    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// The switch is on or off and nothing in between, whatever raw value reaches it.
TEST (Session, AutoMakeUpHoldsExactlyZeroOrOne)
{
    cp::Processor p;
    auto* autoSwitch = p.apvts.getParameter ("cp_auto");

    for (const auto raw : { 0.0f, 0.2f, 0.4999f, 0.5f, 0.505f, 0.958f, 1.0f, 0.3f })
    {
        SCOPED_TRACE (raw);
        autoSwitch->setValueNotifyingHost (raw);
        const auto expected = raw >= 0.5f ? 1.0f : 0.0f;
        EXPECT_EQ (autoSwitch->getValue(), expected);
        EXPECT_EQ (plainValue (p, "cp_auto"), expected);
    }

    // Set an in-between value, save, set one that snaps the other way, restore: what was
    // saved comes back, both ways.
    for (const auto& [savedRaw, laterRaw, expected] : { std::tuple { 0.958f, 0.2f, 1.0f }, std::tuple { 0.3f, 0.505f, 0.0f } })
    {
        SCOPED_TRACE (savedRaw);
        autoSwitch->setValueNotifyingHost (savedRaw);
        const auto saved = save (p);
        autoSwitch->setValueNotifyingHost (laterRaw);
        ASSERT_NE (autoSwitch->getValue(), expected);
        restore (p, saved);
        EXPECT_EQ (autoSwitch->getValue(), expected);
        EXPECT_EQ (plainValue (p, "cp_auto"), expected);
    }
}
