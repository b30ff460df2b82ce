// What a meter tick asks to repaint: nothing while the meters look the same, and only the part
// that changes otherwise. Repaint requests are recorded through a component image cache on the
// editor, which JUCE tells of every area invalidated in it or in any of its children.

#include "EditorFixture.h"

#include "support/ComponentSnapshot.h"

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

    // The smallest rectangle holding every pixel that differs between two paintings of one
    // component (empty if none).
    static juce::Rectangle<int> changedArea (const juce::Image& a, const juce::Image& b)
    {
        juce::Rectangle<int> area;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

        return area;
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
        SCOPED_TRACE (bar->label.toStdString());
        auto before = kdvtest::renderComponent (*bar);
        (bar == &Access::inBar (*editor) ? processor.inputLevelDb : processor.outputLevelDb) = -12.0f;
        editor->timerCallback();

        // One area, within the bar, covering every pixel the tick changed.
        ASSERT_EQ (recorder->areas.size(), 1u);
        const auto area = recorder->areas[0];
        auto after = kdvtest::renderComponent (*bar);
        const auto changed = changedArea (before, after) + boundsInEditor (*bar).getPosition();
        EXPECT_FALSE (changed.isEmpty());
        EXPECT_TRUE (area.contains (changed)) << area.toString() << " misses " << changed.toString();
        EXPECT_TRUE (boundsInEditor (*bar).contains (area));
        recorder->areas.clear();

        // Falling within a segment changes nothing drawn and asks for nothing; the next segment
        // down changes pixels, all within the one area it asks for.
        int ticks = 0;
        while (recorder->areas.empty() && ticks < 10)
        {
            before = after;
            editor->timerCallback();
            after = kdvtest::renderComponent (*bar);

            if (recorder->areas.empty())
            {
                EXPECT_TRUE (changedArea (before, after).isEmpty()) << "a tick changed pixels without a repaint";
            }
            ++ticks;
        }

        EXPECT_GT (ticks, 1);
        ASSERT_EQ (recorder->areas.size(), 1u);
        const auto fell = changedArea (before, after) + boundsInEditor (*bar).getPosition();
        EXPECT_FALSE (fell.isEmpty());
        EXPECT_TRUE (recorder->areas.back().contains (fell)) << recorder->areas.back().toString() << " misses " << fell.toString();
        EXPECT_TRUE (boundsInEditor (*bar).contains (recorder->areas.back()));

        for (int tick = 0; tick < 250; ++tick) // until the peak mark too has fallen off the bar
            editor->timerCallback();
        recorder->areas.clear();
    }
}

TEST_F (RepaintFixture, AMovingNeedleRepaintsOnlyWhereItWasAndIs)
{
    auto& vu = Access::vuMeter (*editor);
    const auto meter = boundsInEditor (vu);
    const auto before = kdvtest::renderComponent (vu);

    processor.gainReductionDb = -7.0f;
    editor->timerCallback();

    // Two small areas: together they cover every pixel that changed, and each holds some of
    // them (the needle left the one and arrived in the other).
    ASSERT_EQ (recorder->areas.size(), 2u);
    const auto after = kdvtest::renderComponent (vu);
    int uncovered = 0, changedPixels = 0;
    std::vector<int> inArea (recorder->areas.size(), 0);

    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
        {
            if (before.getPixelAt (x, y) == after.getPixelAt (x, y))
                continue;

            ++changedPixels;
            const juce::Point<int> inEditor { meter.getX() + x, meter.getY() + y };
            bool covered = false;

            for (size_t i = 0; i < recorder->areas.size(); ++i)
                if (recorder->areas[i].contains (inEditor))
                {
                    covered = true;
                    ++inArea[i];
                }

            uncovered += covered ? 0 : 1;
        }

    EXPECT_GT (changedPixels, 0);
    EXPECT_EQ (uncovered, 0) << "changed pixels outside the repainted areas";

    for (size_t i = 0; i < recorder->areas.size(); ++i)
    {
        const auto& area = recorder->areas[i];
        EXPECT_GT (inArea[i], 0) << area.toString() << " holds no change";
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
