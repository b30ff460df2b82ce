/*
 * Paints the level bar on its own, with no editor or processor, and checks which segments light,
 * in which colours, and that the strip below holds text. paintBar sets the fields directly and
 * returns an image, segmentCentre turns a segment number into the pixel to sample, and litSegments
 * collects the segments whose sample is bright. Geometry and thresholds are worked out here
 * separately from the bar, so a change to its layout or scale has to be repeated in these tests.
 */
#include "EditorFixture.h"

#include "LevelBar.h"
#include "support/ComponentSnapshot.h"

#include <set>

namespace
{
using edtest::brightness;

// Geometry of the editor's 26 x 170 bar: a 14-pixel label strip, segments from y = 4 + 148
// upwards with a pitch of 148 / 18.
juce::Point<int> segmentCentre (int segment)
{
    const float pitch = 148.0f / 18.0f;
    // Each pitch holds a segment and a 2-pixel gap, 1 pixel of it above the segment. Segment 1
    // starts at 152 - 8.22 + 1 = 144.78 and is sampled at y = 148; segment 18 starts at 5 and is
    // sampled at y = 8.
    const float top = 4.0f + 148.0f - (float) segment * pitch + 1.0f;
    return { 13, (int) std::round (top + (pitch - 2.0f) / 2.0f) };
}

std::set<int> litSegments (const juce::Image& image)
{
    std::set<int> lit;

    for (int i = 1; i <= 18; ++i)
        if (brightness (image.getPixelAt (segmentCentre (i).x, segmentCentre (i).y)) > 90)
            lit.insert (i);

    return lit;
}

juce::Image paintBar (float level, float peak)
{
    cp::LevelBar bar;
    bar.setSize (26, 170);
    bar.label = "IN";
    bar.level = level;
    bar.peak = peak;
    return kdvtest::renderComponent (bar);
}

std::set<int> range (int from, int to)
{
    std::set<int> s;

    for (int i = from; i <= to; ++i)
        s.insert (i);

    return s;
}

TEST (LevelBar, StartsSilentAndUnlabelled)
{
    cp::LevelBar bar;
    EXPECT_EQ (bar.level, -120.0f);
    EXPECT_EQ (bar.peak, -120.0f);
    EXPECT_TRUE (bar.label.isEmpty());
}

TEST (LevelBar, LightsTheSegmentsAtOrBelowTheLevelAndTheOneAtThePeak)
{
    // Thresholds rise evenly from -48 dB at segment 1 to 0 dB at segment 18, about 2.82 dB apart.
    // A level of -30 therefore lights segment 7 (-31.06) but not 8 (-28.24), and a peak of -12
    // lights segment 14 (-11.29), which is 0.71 dB away.
    const float t14 = 13.0f * 48.0f / 17.0f - 48.0f;
    const float t15 = 14.0f * 48.0f / 17.0f - 48.0f;

    struct Case
    {
        float level, peak;
        std::set<int> lit;
    };

    const Case cases[] {
        { -120.0f, -120.0f, {} },
        { -48.0f, -120.0f, { 1 } },
        { -48.01f, -120.0f, {} },
        { 0.0f, 0.0f, range (1, 18) },
        { 6.0f, 6.0f, range (1, 18) },
        { -30.0f, -12.0f, [] { auto s = range (1, 7); s.insert (14); return s; }() },
        // A peak mark halfway between two thresholds (1.41 dB from each) lights neither.
        { -120.0f, 0.5f * (t14 + t15), {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (litSegments (paintBar (c.level, c.peak)), c.lit) << "level " << c.level << ", peak " << c.peak;
}

TEST (LevelBar, ColoursGreenAmberAndRedFromTheBottomUp)
{
    const auto image = paintBar (0.0f, 0.0f);

    for (int i = 1; i <= 18; ++i)
    {
        const auto c = image.getPixelAt (segmentCentre (i).x, segmentCentre (i).y);
        const auto expected = i >= 17 ? kdvui::red : i >= 14 ? kdvui::amber : juce::Colour (0xFF9FD08Au);
        EXPECT_EQ (c.getARGB(), expected.getARGB()) << "segment " << i;
    }

    // Unlit, the same colours at a tenth over the dark well.
    const auto dim = paintBar (-120.0f, -120.0f);
    const auto well = juce::Colour (0xFF15181Au);

    // One segment from each colour zone: green up to 13, amber from 14 to 16, red from 17.
    for (const int i : { 1, 15, 18 })
    {
        const auto colour = i >= 17 ? kdvui::red : i >= 14 ? kdvui::amber : juce::Colour (0xFF9FD08Au);
        const auto expected = well.overlaidWith (colour.withAlpha (0.1f));
        const auto c = dim.getPixelAt (segmentCentre (i).x, segmentCentre (i).y);
        EXPECT_NEAR (c.getRed(), expected.getRed(), 2) << "segment " << i;
        EXPECT_NEAR (c.getGreen(), expected.getGreen(), 2) << "segment " << i;
        EXPECT_NEAR (c.getBlue(), expected.getBlue(), 2) << "segment " << i;
    }
}

TEST (LevelBar, WritesItsLabelUnderTheWell)
{
    const auto image = paintBar (-120.0f, -120.0f);

    int labelPixels = 0;

    for (int y = 156; y < 170; ++y)
        for (int x = 0; x < 26; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0 && brightness (image.getPixelAt (x, y)) > 60)
                ++labelPixels;

    EXPECT_GT (labelPixels, 10);
}
} // namespace
