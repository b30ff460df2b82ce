#include "EditorFixture.h"

namespace
{
using edtest::Access;
using edtest::EditorFixture;

TEST_F (EditorFixture, StartsWithTheNeedleAtRestAndTheBarsSilent)
{
    EXPECT_EQ (Access::vuMeter (*editor).needleDb, 0.0f);
    EXPECT_EQ (Access::vuMeter (*editor).needleVelocity, 0.0f);

    for (auto* bar : { &Access::inBar (*editor), &Access::outBar (*editor) })
    {
        EXPECT_EQ (bar->level, -120.0f);
        EXPECT_EQ (bar->peak, -120.0f);
    }
}

TEST_F (EditorFixture, NeedleSwingsLikeADampedSpringOntoAGainReductionStep)
{
    processor.gainReductionDb = -10.0f;

    const float expected[] { -3.7f, -8.1f, -11.3f, -12.5f, -12.2f, -11.3f, -10.3f, -9.6f, -9.4f, -9.5f, -9.8f, -10.0f };

    for (size_t tick = 0; tick < std::size (expected); ++tick)
    {
        editor->timerCallback();
        EXPECT_NEAR (Access::vuMeter (*editor).needleDb, expected[tick], 0.05f) << "tick " << tick + 1;
    }

    // The gain reduction is a level, not an event: the editor never consumes it.
    EXPECT_EQ (processor.gainReductionDb.load(), -10.0f);
}

TEST_F (EditorFixture, NeedlePinsAtTheBottomForAReductionFarBeyondTheScale)
{
    processor.gainReductionDb = -40.0f;

    auto& vu = Access::vuMeter (*editor);
    float lowest = 0.0f;

    for (int tick = 0; tick < 60; ++tick)
    {
        editor->timerCallback();
        lowest = std::min (lowest, vu.needleDb);
    }

    EXPECT_EQ (lowest, -23.0f) << "the position is limited at 3 dB below the scale";
    EXPECT_NEAR (vu.needleDb, -22.0f, 0.01f) << "and settles on the target's limit, 2 dB below the scale";

    // Above the scale the same limits apply at the top: +1 target, +2 position.
    processor.gainReductionDb = 30.0f;
    float highest = -100.0f;

    for (int tick = 0; tick < 60; ++tick)
    {
        editor->timerCallback();
        highest = std::max (highest, vu.needleDb);
    }

    EXPECT_EQ (highest, 2.0f);
    EXPECT_NEAR (vu.needleDb, 1.0f, 0.01f);
}

TEST_F (EditorFixture, BarsJumpUpAtOnceThenFallAndHoldTheirPeaks)
{
    auto& in = Access::inBar (*editor);
    auto& out = Access::outBar (*editor);

    struct Tick
    {
        float input, output;           // what the audio path published before the tick (nan: no block)
        float inLevel, inPeak, outLevel, outPeak;
    };

    const float none = std::numeric_limits<float>::quiet_NaN();

    const Tick ticks[] {
        { -6.0f, -3.0f, -6.0f, -6.0f, -3.0f, -3.0f },    // louder: shown at once
        { none, none, -7.2f, -6.25f, -4.2f, -3.25f },     // no block: reads -120, falls 1.2 / 0.25
        { none, none, -8.4f, -6.5f, -5.4f, -3.5f },
        { -30.0f, -4.0f, -9.6f, -6.75f, -4.0f, -3.75f },  // quieter than shown: keeps falling; louder: jumps
        { -9.0f, -20.0f, -9.0f, -7.0f, -5.2f, -4.0f },
        { 0.0f, -20.0f, 0.0f, 0.0f, -6.4f, -4.25f },      // a level above the held peak lifts the peak
    };

    for (size_t i = 0; i < std::size (ticks); ++i)
    {
        const auto& t = ticks[i];

        if (! std::isnan (t.input))
            processor.inputLevelDb = t.input;

        if (! std::isnan (t.output))
            processor.outputLevelDb = t.output;

        editor->timerCallback();

        EXPECT_NEAR (in.level, t.inLevel, 1.0e-4f) << "tick " << i + 1;
        EXPECT_NEAR (in.peak, t.inPeak, 1.0e-4f) << "tick " << i + 1;
        EXPECT_NEAR (out.level, t.outLevel, 1.0e-4f) << "tick " << i + 1;
        EXPECT_NEAR (out.peak, t.outPeak, 1.0e-4f) << "tick " << i + 1;

        // Each tick consumes the two levels, so a tick with no block in between reads silence.
        EXPECT_EQ (processor.inputLevelDb.load(), -120.0f);
        EXPECT_EQ (processor.outputLevelDb.load(), -120.0f);
    }
}

TEST_F (EditorFixture, ABarTakesSeventeenTicksToFallTwentyDecibels)
{
    auto& in = Access::inBar (*editor);

    processor.inputLevelDb = -10.0f;
    editor->timerCallback();

    int ticks = 0;

    // Silence from now on: the displayed level falls through the next 20 dB.
    while (in.level > -30.0f && ticks < 100)
    {
        editor->timerCallback();
        ++ticks;
    }

    EXPECT_EQ (ticks, 17);
}

TEST_F (EditorFixture, MetersFollowRealAudioThroughTheProcessor)
{
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 30; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (block * 512 + i)));

        processor.processBlock (buffer, midi);

        if (block % 3 == 2)
            editor->timerCallback();
    }

    // A steady tone: each tick's level is at most the one before, so the bar alternates
    // between the tone's level and 1.2 dB below it; the peak mark stays on the tone.
    EXPECT_NEAR (Access::inBar (*editor).peak, -6.02f, 0.3f);
    EXPECT_GE (Access::inBar (*editor).level, -6.02f - 1.25f);
    EXPECT_GT (Access::outBar (*editor).level, -30.0f);
    EXPECT_LT (Access::vuMeter (*editor).needleDb, -1.0f) << "Init compresses a -6 dBFS tone";
}

// Blocks of a constant level, through the processor as a host delivers them.
void feed (cp::Processor& p, int numSamples, std::initializer_list<std::pair<int, float>> parts)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    int start = 0;

    for (const auto& [length, amplitude] : parts)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch, start), amplitude, length);
        start += length;
    }

    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// Several blocks arrive between two ticks; the bars show the loudest of them, not the last.
TEST_F (EditorFixture, BarsKeepThePeakOfEveryBlockSinceTheLastTick)
{
    processor.prepareToPlay (48000.0, 512);
    const auto minus40 = (float) std::pow (10.0, -40.0 / 20.0);

    feed (processor, 512, { { 512, 1.0f } });
    feed (processor, 512, { { 512, minus40 } });
    feed (processor, 512, { { 512, minus40 } });
    editor->timerCallback();

    EXPECT_EQ (Access::inBar (*editor).level, 0.0f);
    EXPECT_GT (Access::outBar (*editor).level, -20.0f);

    // The next tick, with no block in between, reads silence again and the bar falls.
    editor->timerCallback();
    EXPECT_EQ (Access::inBar (*editor).level, -1.2f);
}

// The needle goes for the deepest reduction since the last tick, so a dip between two ticks
// shows; with no block since, it rests on the last block's reduction.
TEST_F (EditorFixture, NeedleTargetsTheDeepestReductionSinceTheLastTick)
{
    processor.apvts.getParameter ("cp_release")->setValueNotifyingHost (0.0f); // 20 ms
    processor.prepareToPlay (48000.0, 512);

    feed (processor, 512, { { 512, 1.0f } });
    for (int block = 0; block < 8; ++block)
        feed (processor, 512, { { 512, 0.0f } });

    const float deepest = processor.deepestGainReductionDb.load();
    const float last = processor.gainReductionDb.load();
    ASSERT_LT (deepest, last - 3.0f) << "the reduction recovered between the blocks";

    // The expectation: a second editor whose processor holds that deepest reduction as its
    // level, with no block reported in between, and then the last block's.
    cp::Processor steady;
    steady.gainReductionDb = deepest;
    cp::Editor reference (steady);
    reference.stopTimer();

    auto& vu = Access::vuMeter (*editor);
    auto& expected = Access::vuMeter (reference);
    editor->timerCallback();
    reference.timerCallback();
    EXPECT_EQ (vu.needleDb, expected.needleDb);
    EXPECT_EQ (vu.needleVelocity, expected.needleVelocity);
    EXPECT_LT (vu.needleDb, 0.0f);
    EXPECT_EQ (processor.deepestGainReductionDb.load(), cp::Processor::noneSinceTaken);

    // No block before the next tick: the last block's reduction is the target.
    steady.gainReductionDb = last;
    editor->timerCallback();
    reference.timerCallback();
    EXPECT_EQ (vu.needleDb, expected.needleDb);
    EXPECT_EQ (vu.needleVelocity, expected.needleVelocity);
}

// A host block beyond the prepared size is processed in chunks; its loud first chunk counts.
TEST_F (EditorFixture, AnOversizedBlockShowsItsLoudestChunk)
{
    processor.prepareToPlay (48000.0, 512);
    const auto minus40 = (float) std::pow (10.0, -40.0 / 20.0);

    feed (processor, 1536, { { 512, 1.0f }, { 1024, minus40 } });
    editor->timerCallback();

    EXPECT_EQ (Access::inBar (*editor).level, 0.0f);
}

// Levels the processor held while no window was reading them are not shown as new.
TEST (EditorMetering, ANewWindowShowsNoLevelFromBeforeItOpened)
{
    cp::Processor processor;
    processor.prepareToPlay (48000.0, 512);
    feed (processor, 512, { { 512, 1.0f } });

    cp::Editor editor (processor);
    editor.stopTimer();
    editor.timerCallback();

    EXPECT_LT (Access::inBar (editor).level, -120.0f);
}
} // namespace
