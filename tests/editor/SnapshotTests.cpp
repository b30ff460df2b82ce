#include "EditorFixture.h"

#include "EditorSnapshot.h"

namespace
{
using edtest::Access;

// What the processor reports when the picture is taken.
struct Look
{
    juce::String preset = "Kick: punch";
    float inputDb = -12.0f;
    float reductionDb = -6.0f;
};

juce::Image renderLook (cp::Processor& processor, const Look& look)
{
    processor.apvts.state.setProperty ("preset", look.preset, nullptr);
    processor.gainReductionDb = look.reductionDb;

    cp::SnapshotOptions options;
    options.beforeTick = [&] { processor.inputLevelDb = look.inputDb; };
    return cp::renderEditor (processor, options);
}

// The smallest rectangle holding every pixel that differs between a and b (empty if none).
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

    return area;
}

// Each thing the picture is said to show is found in its pixels: changing it alone changes
// the picture, and only inside the part of the panel that shows it.
TEST (EditorSnapshot, RenderShowsTheProcessorsPresetAndMeters)
{
    cp::Processor processor;
    processor.loadPreset (9);

    const auto image = renderLook (processor, {});
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 470);

    // Where the layout puts each part.
    cp::Editor layout (processor);
    const auto boundsOf = [&] (juce::Component& c) { return layout.getLocalArea (&c, c.getLocalBounds()); };

    struct Change
    {
        const char* what;
        Look look;
        juce::Rectangle<int> shownIn;
    };

    const Change changes[] = {
        { "preset name", { "Vocal: upfront", -12.0f, -6.0f }, boundsOf (Access::presetDisplay (layout)) },
        { "input level", { "Kick: punch", -40.0f, -6.0f }, boundsOf (Access::inBar (layout)) },
        { "gain reduction", { "Kick: punch", -12.0f, -1.0f }, boundsOf (Access::vuMeter (layout)) },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        const auto changed = differingArea (image, renderLook (processor, change.look));
        EXPECT_FALSE (changed.isEmpty()) << "the picture does not show the " << change.what;
        if (! changed.isEmpty())
        {
            EXPECT_TRUE (change.shownIn.contains (changed)) << changed.toString() << " is not within " << change.shownIn.toString();
        }
    }

    // The same look twice is the same picture, so the differences above are the changes'.
    EXPECT_TRUE (differingArea (image, renderLook (processor, {})).isEmpty());
}
} // namespace
