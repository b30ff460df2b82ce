// What a meter tick asks to repaint: nothing while the meters look the same, and only the part
// that changes otherwise. Repaint requests are recorded through a component image cache on the
// editor, which JUCE tells of every area invalidated in it or in any of its children.

#include "EditorFixture.h"

#include <vector>

namespace
{
using edtest::Access;

struct RepaintRecorder final : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.push_back ({ 0, 0, 900, 470 }); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas;
};

struct RepaintFixture : public edtest::EditorFixture
{
    RepaintRecorder* recorder = new RepaintRecorder(); // owned by the editor

    RepaintFixture()
    {
        editor->setCachedComponentImage (recorder);
        editor->setVisible (true); // JUCE passes repaints on only through visible components

        // Meters at rest: a steady reduction the needle has settled on, bars fallen below
        // their lowest segment.
        processor.gainReductionDb = -6.0f;
        for (int tick = 0; tick < 200; ++tick)
            editor->timerCallback();

        recorder->areas.clear();
    }

    juce::Rectangle<int> boundsInEditor (juce::Component& c) const
    {
        return editor->getLocalArea (&c, c.getLocalBounds());
    }
};

TEST_F (RepaintFixture, TicksWithNothingNewRequestNoRepaint)
{
    for (int tick = 0; tick < 30; ++tick)
        editor->timerCallback();

    EXPECT_TRUE (recorder->areas.empty()) << recorder->areas.size() << " repaints";

    // The ballistics still ran: the bars read silence and fall from it on every tick.
    const auto level = Access::inBar (*editor).level;
    editor->timerCallback();
    EXPECT_NE (Access::inBar (*editor).level, level);
    EXPECT_TRUE (recorder->areas.empty());
}

TEST_F (RepaintFixture, ALevelRepaintsOnlyTheSegmentsOfItsOwnBar)
{
    for (auto* bar : { &Access::inBar (*editor), &Access::outBar (*editor) })
    {
        (bar == &Access::inBar (*editor) ? processor.inputLevelDb : processor.outputLevelDb) = -12.0f;
        editor->timerCallback();

        const auto segments = editor->getLocalArea (bar, bar->segmentArea());
        ASSERT_EQ (recorder->areas.size(), 1u);
        EXPECT_EQ (recorder->areas[0], segments);
        EXPECT_TRUE (boundsInEditor (*bar).contains (segments));
        recorder->areas.clear();

        // Falling within a segment changes nothing drawn; the next segment down does.
        int ticks = 0;
        while (recorder->areas.empty() && ticks < 10)
        {
            editor->timerCallback();
            ++ticks;
        }

        EXPECT_GT (ticks, 1);
        EXPECT_EQ (recorder->areas.size(), 1u);
        EXPECT_EQ (recorder->areas.back(), segments);

        for (int tick = 0; tick < 250; ++tick) // until the peak mark too has fallen off the bar
            editor->timerCallback();
        recorder->areas.clear();
    }
}

TEST_F (RepaintFixture, AMovingNeedleRepaintsOnlyWhereItWasAndIs)
{
    auto& vu = Access::vuMeter (*editor);
    const auto meter = boundsInEditor (vu);
    const float before = vu.needleDb;

    processor.gainReductionDb = -7.0f;
    editor->timerCallback();

    const auto toEditor = [&] (juce::Rectangle<int> r) { return r + meter.getPosition(); };
    const std::vector<juce::Rectangle<int>> expected { toEditor (vu.needleArea (before)), toEditor (vu.needleArea (vu.needleDb)) };
    EXPECT_EQ (recorder->areas, expected);

    for (const auto& area : recorder->areas)
    {
        EXPECT_TRUE (meter.contains (area));
        EXPECT_LT (area.getWidth() * area.getHeight(), meter.getWidth() * meter.getHeight() / 4);
    }
}

TEST_F (RepaintFixture, TheReferenceModeRepaintsEverythingEveryTick)
{
    editor->setRepaintEveryTick (true);
    editor->timerCallback();

    EXPECT_EQ (recorder->areas.size(), 3u);
    EXPECT_EQ (recorder->areas[0], boundsInEditor (Access::vuMeter (*editor)));
}
} // namespace
