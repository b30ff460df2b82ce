// The editor's picture through kdv-render --snapshot, as a user takes it: headless, at a
// chosen scale, with the chosen preset, its meters moved by audio.

#include "RenderToolFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <set>

namespace
{
// Distinct colours on a coarse grid: a blank or single-colour picture has one or two.
size_t distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return colours.size();
}

TEST_F (RenderToolTest, SnapshotPaintsThePanelAtOneAndTwoTimesScale)
{
    const struct
    {
        juce::StringArray args;
        const char* file;
        int width, height;
    } cases[] {
        { { "--snapshot", "editor-1x.png" }, "editor-1x.png", 900, 470 },
        { { "--snapshot", "pics/editor-2x.png", "--scale", "2", "--preset", "Drum bus: parallel smash" }, "pics/editor-2x.png", 1800, 940 },
    };

    ASSERT_TRUE (file ("pics").createDirectory());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto run = render (c.args);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto image = juce::ImageFileFormat::loadFrom (file (c.file));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_GT (distinctColours (image), 200u);

        // The audio pushed through moved the meters: the IN bar's lowest segment is lit green.
        const float s = (float) c.width / 900.0f;
        const auto segment = image.getPixelAt (juce::roundToInt (295.0f * s), juce::roundToInt (242.0f * s));
        EXPECT_GT (segment.getGreen(), 180);
        EXPECT_GT (segment.getGreen(), segment.getBlue() + 40);
    }

    EXPECT_TRUE (leftovers().isEmpty());
}

TEST_F (RenderToolTest, SnapshotRefusesAnUnknownPresetAndABadScale)
{
    const struct
    {
        juce::StringArray args;
        const char* messagePart;
    } cases[] {
        { { "--snapshot", "never.png", "--preset", "Kick punch" }, "\"Kick: punch\"" },
        { { "--snapshot", "never.png", "--scale", "0" }, "--scale" },
        { { "--snapshot", "never.png", "--scale", "9" }, "at most 8" },
        { { "out.wav", "--scale", "2" }, "--snapshot" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = render (c.args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.err.contains (c.messagePart)) << run.err;
        EXPECT_FALSE (file ("never.png").exists());
        EXPECT_FALSE (file ("out.wav").exists());
    }
}

} // namespace
