/*
 * Renders the whole editor to an image and judges the header, the panels and the hint by sampling
 * pixels, after checking the embedded logo's SVG as XML. The pixel checks use fixed editor
 * coordinates, so moving the logo, title, panels or hint means changing the numbers here as well.
 * countNear does the colour matching for the header, while brightness comparisons serve the panels
 * and the text rows.
 */
#include "EditorFixture.h"

#include "CompAssets.h"
#include "support/ComponentSnapshot.h"

namespace
{
using edtest::Access;
using edtest::brightness;
using edtest::EditorFixture;

const juce::Colour logoInk { 0xFFF4F1EAu };

// Compares red, green and blue separately and ignores alpha, so a pixel counts only if all three
// channels are within the tolerance. The area's right and bottom edges are exclusive.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);

            if (std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }

    return count;
}

TEST (EditorLogo, IsOneEvenOddFilledPathInTheGivenFrame)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (CompAssets::kdvlogo_svg, CompAssets::kdvlogo_svgSize));
    ASSERT_NE (xml, nullptr);

    EXPECT_TRUE (xml->hasTagName ("svg"));
    EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 1635 797");
    EXPECT_EQ (xml->getStringAttribute ("role"), "img");

    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* path = xml->getChildElement (0);
    EXPECT_TRUE (path->hasTagName ("path"));
    EXPECT_EQ (path->getStringAttribute ("fill").toLowerCase(), "#f4f1ea");
    EXPECT_EQ (path->getStringAttribute ("fill-rule"), "evenodd");
    EXPECT_TRUE (path->getStringAttribute ("d").isNotEmpty());

    // The generated lookups find it under its resource name only.
    int size = 0;
    EXPECT_EQ (CompAssets::getNamedResource ("kdvlogo_svg", size), CompAssets::kdvlogo_svg);
    EXPECT_EQ (size, CompAssets::kdvlogo_svgSize);
    // The size still holds the logo's length from the lookup above, so reading 0 afterwards shows
    // that a failed lookup resets it and does not just leave it alone.
    EXPECT_EQ (CompAssets::getNamedResource ("nothing_here", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST_F (EditorFixture, DrawsTheLogoInTheHeaderAndLeavesItOutWhenAbsent)
{
    ASSERT_NE (Access::logo (*editor), nullptr) << "the embedded logo parses";

    const juce::Rectangle<int> logoBox { 26, 14, 96, 47 };
    const auto withLogo = kdvtest::renderComponent (*editor);
    EXPECT_GT (countNear (withLogo, logoBox, logoInk, 12), 600);
    EXPECT_EQ (countNear (withLogo, { 0, 0, 26, 70 }, logoInk, 12), 0) << "the logo stays inside its box";

    // An unparsable logo leaves the pointer empty; the header is then drawn without it.
    Access::logo (*editor).reset();
    const auto withoutLogo = kdvtest::renderComponent (*editor);
    // The tolerance is wider here than in the check with the logo (40 against 12), which makes a
    // count of zero harder to reach: even faint, blended edges of a logo would be counted.
    EXPECT_EQ (countNear (withoutLogo, logoBox, logoInk, 40), 0);

    // The title is drawn either way.
    EXPECT_GT (countNear (withoutLogo, { 138, 18, 300, 22 }, kdvui::engrave, 30), 100);
}

TEST_F (EditorFixture, RecessesThePanelsAndWritesTheHintOnTwoLines)
{
    const auto image = kdvtest::renderComponent (*editor);

    // Inside a recessed panel the plate is darker than just outside it, row by row.
    for (const int y : { 100, 250, 418 })
    {
        // The sample columns mirror each other in the 900-pixel width: 30 and 870 lie inside the
        // panels, 18 and 882 just outside.
        EXPECT_LT (brightness (image.getPixelAt (30, y)), brightness (image.getPixelAt (18, y))) << "left panel, row " << y;
        EXPECT_LT (brightness (image.getPixelAt (870, y)), brightness (image.getPixelAt (882, y))) << "right panel, row " << y;
    }

    // The hint occupies two separate bands of text rows in its box (40, 380, 298, 30).
    std::vector<bool> rowHasText;

    for (int y = 380; y < 410; ++y)
    {
        bool any = false;

        for (int x = 40; x < 338 && ! any; ++x)
            any = brightness (image.getPixelAt (x, y)) > 80;

        rowHasText.push_back (any);
    }

    int bands = 0;

    // A band starts at a row with text whose predecessor has none, so rows of text, text, blank,
    // text give two bands. Lines set so close that no blank row parts them would count as one.
    for (size_t i = 0; i < rowHasText.size(); ++i)
        if (rowHasText[i] && (i == 0 || ! rowHasText[i - 1]))
            ++bands;

    EXPECT_EQ (bands, 2);
}
} // namespace
