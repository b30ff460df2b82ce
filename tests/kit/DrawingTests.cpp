// What the kit draws, checked through pixels painted with JUCE's software renderer.

#include "KitFixture.h"

#include <cmath>

using namespace kittest;

namespace
{
juce::Image blankImage (int width, int height, juce::Colour fill)
{
    // The image type is named explicitly because the default one may be a native type whose
    // rasteriser gives different pixels on each platform.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (fill);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Without this check, images of different sizes could pass as equal, since the loops run over
    // the size of the first one.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

//==============================================================================
juce::Image faceplate (juce::Rectangle<float> area, juce::Colour background = juce::Colours::black)
{
    // The image is ten rows taller than the 120-pixel plates drawn at the top, which leaves a
    // strip to catch paint that spills below the area.
    auto image = blankImage (300, 130, background);
    juce::Graphics g (image);
    kdvui::drawFaceplate (g, area);
    return image;
}

TEST (Faceplate, RepaintsIdenticallyWithTextureOnEveryOtherTruncatedRow)
{
    // A repaint gives the same pixels whatever was under the plate: the plate covers its area
    // (over black, over white, and over an earlier plate alike), and only its area.
    const juce::Rectangle<float> area { 0.0f, 0.0f, 300.0f, 120.0f };
    const auto overBlack = faceplate (area, juce::Colours::black);
    const auto overWhite = faceplate (area, juce::Colours::white);
    auto overItself = faceplate (area, juce::Colours::black);
    {
        // The inner scope destroys the Graphics before the pixels are read, so its drawing is
        // finished by then.
        juce::Graphics g (overItself);
        kdvui::drawFaceplate (g, area);
    }

    // Whole images can be compared here because both began black. The black and white pair is
    // clipped to the plate's 120 rows, as the strip below keeps its own background.
    EXPECT_TRUE (samePixels (overBlack, overItself));
    EXPECT_TRUE (samePixels (overBlack.getClippedImage ({ 0, 0, 300, 120 }), overWhite.getClippedImage ({ 0, 0, 300, 120 })));
    EXPECT_EQ (overWhite.getPixelAt (150, 125), juce::Colours::white) << "painted below its area";

    // The texture line lifts its row above both neighbours, although the plate darkens
    // downwards. A top of 0.6 is truncated to row 0, not rounded to row 1.
    for (const auto top : { 0.0f, 0.6f, 1.0f })
    {
        const auto image = faceplate ({ 0.0f, top, 300.0f, 120.0f });
        // Tops 0 and 0.6 truncate to 0, so even rows are lit; top 1 lights the odd ones. Rounding
        // 0.6 would give 1 and swap the pattern.
        const auto firstLitRow = static_cast<int> (top) % 2;

        // Three columns and rows 20 to 99 stay clear of the plate's edges and corner screws, whose
        // shading would disturb the comparison with neighbouring rows.
        for (const auto x : { 60, 150, 240 })
            for (int y = 20; y < 100; ++y)
            {
                const auto here = image.getPixelAt (x, y).getRed();
                const auto above = image.getPixelAt (x, y - 1).getRed();
                const auto below = image.getPixelAt (x, y + 1).getRed();
                const auto lit = (y % 2) == firstLitRow;
                // Checked in both directions: a lit row must be brighter than both neighbours and
                // an unlit row must not be. With top 1, row 21 has to pass the brightness test and
                // row 22 has to fail it.
                EXPECT_EQ (here > above && here > below, lit) << "top " << top << ", x " << x << ", row " << y;
            }
    }
}

TEST (Faceplate, EmptyAreaDrawsNoTexture)
{
    // Mid grey leaves room for change both ways, so lighter and darker paint would both show.
    const auto grey = juce::Colour (0xFF808080u);

    for (const auto height : { 0.0f, -10.0f })
    {
        const auto image = faceplate ({ 0.0f, 60.0f, 300.0f, height }, grey);

        // Columns 30 to 269 keep away from the screws near x 14 and 286. ASSERT stops at the first
        // wrong pixel instead of reporting up to 240 of them.
        for (int x = 30; x < 270; ++x)
            ASSERT_EQ (image.getPixelAt (x, 60), grey) << "height " << height << ", x " << x;

        // The screws are still drawn, around the area's corners.
        EXPECT_NE (image.getPixelAt (14, 74), grey);
        // Screws sit 14 pixels in from the corners. With no height, "in" from the bottom edge ends
        // up above the top edge: y is 60 - 14 = 46 for height 0 and 50 - 14 = 36 for height -10.
        EXPECT_NE (image.getPixelAt (286, 60 + static_cast<int> (height) - 14), grey);
    }
}

//==============================================================================
// The default gain-reduction meter of the editor's size.
juce::Image meter (float needleDb, bool redZoneLow = true)
{
    kdvui::VuMeter vu ("GAIN REDUCTION");
    vu.setSize (236, 170);
    vu.needleDb = needleDb;
    vu.redZoneLow = redZoneLow;
    return kdvtest::renderComponent (vu);
}

TEST (VuMeter, NeedleAtMinusTenStandsStraightUp)
{
    // -10 is the middle of the -20 to 0 scale, so the needle must lie on the centre column, 236 /
    // 2 = 118.
    const auto image = meter (-10.0f);
    kdvtest::writePng (image, snapshotFile ("vu_meter_minus10"));

    // The caption and unit rows are skipped: the needle crosses them.
    const auto crossesText = [] (int y) { return y >= 93 && y <= 111; };

    for (int y = 45; y <= 130; ++y)
    {
        EXPECT_LT (brightness (image.getPixelAt (118, y)), 110) << "needle missing at row " << y;

        if (! crossesText (y))
        {
            // Columns 8 pixels left and 9 right of the centre must be bright on the same rows, so
            // the needle is thin and doesn't lean; a dark smear across the face would fail.
            EXPECT_GT (brightness (image.getPixelAt (110, y)), 150) << "row " << y;
            EXPECT_GT (brightness (image.getPixelAt (127, y)), 150) << "row " << y;
        }
    }

    // Elsewhere the centre column is bare face.
    const auto left = meter (-20.0f);

    // The control for the check above: with the needle swung to the far left, column 118 is
    // bright, so the dark pixels found there came from the needle. Row 90 is the last one before
    // the caption.
    for (int y = 45; y <= 90; ++y)
        EXPECT_GT (brightness (left.getPixelAt (118, y)), 150) << "row " << y;
}

TEST (VuMeter, NeedleIsPinnedAtTheEndsOfTheScale)
{
    EXPECT_TRUE (samePixels (meter (-35.0f), meter (-20.0f)));
    EXPECT_TRUE (samePixels (meter (4.0f), meter (0.0f)));
    // Equal images alone would also come from a needle that is missing or stuck. One dB inside
    // either end must therefore change the picture.
    EXPECT_FALSE (samePixels (meter (-19.0f), meter (-20.0f)));
    EXPECT_FALSE (samePixels (meter (-1.0f), meter (0.0f)));
}

TEST (VuMeter, NumbersInTheRedZoneAreRed)
{
    // Centre of each number's box: radius R + 20 from the pivot of a 236 x 170 meter.
    const auto radius = (110.0f - 26.0f) / 0.7311458f + 20.0f;
    // 0.7311458 is the sine of 0.82, the end angle used below, so the scale's ends lie 110 - 26 =
    // 84 pixels to either side of the centre column. That makes the arc's radius about 114.9, the
    // numbers' radius 134.9 and the pivot's y 156.9.
    const auto pivotY = 8.0f + 34.0f + (110.0f - 26.0f) / 0.7311458f;

    const auto countInNumber = [&] (const juce::Image& image, float mark, bool red)
    {
        // Maps a mark linearly to radians from vertical: -20 gives -0.82, -10 gives 0 and 0 gives
        // 0.82. For -20 the box centre comes out at x 19, y 65.
        const auto a = (mark + 20.0f) * 1.64f / 20.0f - 0.82f;
        const auto cx = juce::roundToInt (118.0f + radius * std::sin (a));
        const auto cy = juce::roundToInt (pivotY - radius * std::cos (a));
        int n = 0;

        // Kept inside the box, clear of the tick marks and the red band.
        for (int y = cy - 5; y <= cy + 5; ++y)
            for (int x = juce::jmax (8, cx - 8); x <= juce::jmin (227, cx + 8); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Counts ink of one kind per call: reddish pixels, or dark ones that are not
                // reddish. The bright face counts as neither.
                n += red ? isReddish (c) : (! isReddish (c) && brightness (c) < 120);
            }

        return n;
    };

    struct Case
    {
        bool redZoneLow;
        float mark;
        bool red;
    };

    // With the low zone, -15 is still red and -10 is not; with the high zone, 0 is red and -3 is
    // not.
    const Case cases[] = {
        { true, -20.0f, true },  { true, -15.0f, true },  { true, -10.0f, false },
        { true, -6.0f, false },  { true, -3.0f, false },  { true, 0.0f, false },
        { false, -20.0f, false }, { false, -3.0f, false }, { false, 0.0f, true },
    };

    // Needle at the end away from the numbers checked, so it crosses none of them.
    const auto low = meter (-20.0f, true);
    const auto high = meter (-20.0f, false);

    for (const auto& c : cases)
    {
        const auto& image = c.redZoneLow ? low : high;
        // Both counts are needed. At least four pixels of the expected colour prove the number is
        // really drawn in its box, and none of the other colour proves it isn't partly printed in
        // the wrong one.
        EXPECT_GE (countInNumber (image, c.mark, c.red), 4) << "mark " << c.mark << ", low zone " << c.redZoneLow;
        EXPECT_EQ (countInNumber (image, c.mark, ! c.red), 0) << "mark " << c.mark << ", low zone " << c.redZoneLow;
    }
}

//==============================================================================
// The knob's pointer angle, measured from its cream pixels, and the colour at the tick
// ring along that angle.
struct PointerReading
{
    float angle;
    juce::Colour onTickRing;
    // Taken 0.24 radians (about 14 degrees) further clockwise, where the ring should show bare
    // background.
    juce::Colour besideTick;
};

PointerReading readPointer (float value)
{
    // The declaration order matters: locals are destroyed in reverse, so the knob goes before the
    // processor it is attached to, and the panel before the look it still points at.
    TreeProcessor processor;
    kdvui::Look look;
    juce::Component panel;
    panel.setLookAndFeel (&look);
    panel.setSize (100, 130);

    kdvui::Knob knob (processor.apvts, "cp_threshold", "Threshold", kdvui::cream);
    knob.setBounds (panel.getLocalBounds());
    panel.addAndMakeVisible (knob);

    auto* parameter = processor.apvts.getParameter ("cp_threshold");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    // Scale 1 makes image pixels match panel coordinates, which the geometry below relies on.
    const auto image = kdvtest::renderComponent (panel, 1.0f, juce::Colours::black);
    kdvtest::writePng (image, snapshotFile ("knob_threshold_" + juce::String (juce::roundToInt (value))));

    // The rotary area JUCE hands to the look-and-feel.
    const auto area = look.getSliderLayout (knob.slider).sliderBounds.translated (0, knob.slider.getY()).toFloat();
    const auto centre = area.getCentre();
    // This repeats the look's own geometry, so the two must change together: half the shorter
    // side, less 4 pixels.
    const auto ringRadius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f - 4.0f;

    juce::Point<float> sum;
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixelCentre = juce::Point<float> (static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f);

            // The 6-pixel margin keeps the search inside the tick ring, and the distance limit
            // also shuts out the caption. The tolerance of 30 accepts pointer pixels slightly
            // blended at the edges.
            if (centre.getDistanceFrom (pixelCentre) < ringRadius - 6.0f
                && isNear (image.getPixelAt (x, y), kdvui::cream, 30))
            {
                sum += pixelCentre;
                ++count;
            }
        }

    EXPECT_GT (count, 10) << "no pointer found";
    // EXPECT_GT doesn't stop the function, so with no matching pixels the divisor is held at 1 to
    // avoid dividing by zero.
    const auto mean = sum / static_cast<float> (juce::jmax (1, count));
    // The arguments are swapped from the usual y, x, and y is flipped because screen rows grow
    // downwards. That puts 0 at the top with clockwise positive: a pointer straight to the right
    // reads pi / 2.
    const auto angle = std::atan2 (mean.x - centre.x, centre.y - mean.y);

    const auto at = [&] (float a)
    {
        const auto p = centre + juce::Point<float> (std::sin (a), -std::cos (a)) * (ringRadius + 3.0f);
        // Floor picks the pixel that contains the point, matching the half-pixel centres used in
        // the search.
        return image.getPixelAt (static_cast<int> (std::floor (p.x)), static_cast<int> (std::floor (p.y)));
    };

    return { angle, at (angle), at (angle + 0.24f) };
}

TEST (Knob, PointerSitsOnTheFirstAndLastMajorTickAtTheRangeEnds)
{
    struct Case
    {
        float value;
        float expectedAngle; // clockwise from 12 o'clock, in (-pi, pi]
    };

    const auto pi = juce::MathConstants<float>::pi;

    // The range ends sit at -135 and +135 degrees, a sweep of 270 with the gap at the bottom.
    for (const auto& c : { Case { -48.0f, -0.75f * pi }, Case { 0.0f, 0.75f * pi } })
    {
        const auto reading = readPointer (c.value);
        EXPECT_NEAR (reading.angle, c.expectedAngle, 0.03f) << "value " << c.value;
        // Sampled at the measured angle, not the expected one, so it tests that tick and pointer
        // line up with each other. The dark sample beside it rules out a ring drawn as one
        // continuous band.
        EXPECT_TRUE (isNear (reading.onTickRing, kdvui::engraveDim, 40))
            << "value " << c.value << ": " << reading.onTickRing.toDisplayString (false);
        EXPECT_LT (brightness (reading.besideTick), 30) << "value " << c.value;
    }
}

//==============================================================================
juce::Image paintButton (bool on, bool pressed)
{
    kdvui::Look look;
    juce::TextButton button ("ON");
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 100, 26);
    // JUCE doesn't put an invisible button into its pressed state, so without this the pressed
    // images would look unpressed.
    button.setVisible (true);
    button.setToggleState (on, juce::dontSendNotification);
    // The button's own colours must not show through.
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::lime);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lime);

    // juce::Button makes mouseDown protected while Component has it public, hence the cast. No
    // mouse-up follows, so the button is still held down when it is rendered.
    if (pressed)
        static_cast<juce::Component&> (button).mouseDown (mouseAt (button, { 50.0f, 13.0f }));

    auto image = kdvtest::renderComponent (button, 1.0f, juce::Colours::black);
    // A component must not keep a pointer to a look that has been destroyed, so it is detached
    // before both go out of scope.
    button.setLookAndFeel (nullptr);
    return image;
}

TEST (Look, LitPressedButtonHasTheAmberFaceOutlineAndPressOverlay)
{
    struct Case
    {
        bool on, pressed;
        juce::Colour faceMiddle; // the face gradient halfway down, plus any overlay
        bool amberOutline;
    };

    // Pressing lifts each channel by 16 or 17, for instance 57, 49, 37 to 73, 66, 54. Being lit
    // raises red and lowers blue: 46 to 57 and 52 to 37 when not pressed.
    const Case cases[] = {
        { true, true, juce::Colour (73, 66, 54), true },
        { true, false, juce::Colour (57, 49, 37), true },
        { false, true, juce::Colour (62, 66, 68), false },
        { false, false, juce::Colour (46, 49, 52), false },
    };

    for (const auto& c : cases)
    {
        const auto image = paintButton (c.on, c.pressed);

        if (c.on && c.pressed)
            kdvtest::writePng (image, snapshotFile ("button_lit_pressed"));

        // x 8 is left of the centred label and y 13 is half of the 26-pixel height, so the face
        // gradient is read without text.
        EXPECT_TRUE (isNear (image.getPixelAt (8, 13), c.faceMiddle, 4))
            << "on " << c.on << ", pressed " << c.pressed << ": " << image.getPixelAt (8, 13).toDisplayString (false);

        // The top row is the outline. High red with low blue passes as amber, and comparing with
        // the flag also requires unlit buttons not to look that way.
        const auto edge = image.getPixelAt (50, 0);
        EXPECT_EQ (edge.getRed() > 150 && edge.getBlue() < 100, c.amberOutline)
            << "on " << c.on << ", pressed " << c.pressed << ": " << edge.toDisplayString (false);
    }
}

//==============================================================================
juce::Image display (int width, const juce::String& text)
{
    kdvui::PresetDisplay d;
    d.setSize (width, 30);
    d.text = text;
    return kdvtest::renderComponent (d, 1.0f, juce::Colours::black);
}

// Pixels of `a` and `b` that differ, counted per column range [from, to).
int differingPixels (const juce::Image& a, const juce::Image& b, int from, int to)
{
    // Each comparison yields 0 or 1, so the sum is the number of differing pixels.
    int n = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = from; x < to; ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y);

    return n;
}

TEST (PresetDisplay, NameStaysBetweenTheArrowZones)
{
    const auto longName = display (300, "An Extremely Long Preset Name That Cannot Fit");
    // An empty name gives the same frame and arrows, so whatever differs from it is text.
    const auto blank = display (300, {});
    kdvtest::writePng (longName, snapshotFile ("preset_display_long_name"));

    // Columns 28 to 271 are what the two 28-pixel arrow zones leave free at width 300. The minimum
    // of 50 makes sure a name was drawn at all, since the zero counts below would also pass
    // without one.
    EXPECT_GT (differingPixels (longName, blank, 28, 272), 50);
    EXPECT_EQ (differingPixels (longName, blank, 0, 28), 0) << "text over the left arrow";
    EXPECT_EQ (differingPixels (longName, blank, 272, 300), 0) << "text over the right arrow";

    // Too narrow for a name at all.
    EXPECT_EQ (differingPixels (display (50, "Init"), display (50, {}), 0, 50), 0);
}

//==============================================================================
// The kit assembled like a small panel, for a person to look at.
struct Gallery : juce::Component
{
    explicit Gallery (juce::AudioProcessorValueTreeState& state)
        : threshold (state, "cp_threshold", "Threshold", kdvui::cream),
          ratio (state, "cp_ratio", "Ratio", kdvui::amber),
          mix (state, "cp_mix", "Mix", kdvui::cream),
          colour (state, "cp_color", { "CLEAN", "WARM", "TAPE" }, "Colour"),
          autoGain (state, "cp_auto", { "AUTO" }, "Auto gain")
    {
        setLookAndFeel (&look);

        for (auto* c : std::initializer_list<juce::Component*> { &meter, &display, &threshold, &ratio, &mix,
                                                                 &colour, &autoGain })
            addAndMakeVisible (c);

        meter.needleDb = -6.0f;
        display.text = "Vocal Leveler";
        // Setting the size comes last because it calls resized(), which lays out the children
        // added above.
        setSize (640, 300);
    }

    // The look is a member and is destroyed before the Component base, which would otherwise be
    // left pointing at it.
    ~Gallery() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override { kdvui::drawFaceplate (g, getLocalBounds().toFloat()); }

    void resized() override
    {
        meter.setBounds (30, 34, 236, 170);
        display.setBounds (30, 232, 236, 30);
        threshold.setBounds (300, 34, 100, 130);
        ratio.setBounds (410, 34, 100, 130);
        mix.setBounds (520, 34, 100, 130);
        // Spans the two knobs above it, from x 300 to 510, and gives three cells of 70. The height
        // of 44 is exactly caption, gap and buttons; a lower box would clip the buttons.
        colour.setBounds (300, 200, 210, 44);
        autoGain.setBounds (520, 200, 100, 44);
    }

    kdvui::Look look;
    kdvui::VuMeter meter { "GAIN REDUCTION" };
    kdvui::PresetDisplay display;
    kdvui::Knob threshold, ratio, mix;
    kdvui::Switch colour, autoGain;
};

TEST (ComponentSnapshot, WritesAPngThatReadsBackPixelForPixel)
{
    TreeProcessor processor;
    // Normalised 0.5 is index 1 of three choices, so the snapshot shows the middle button lit.
    processor.apvts.getParameter ("cp_color")->setValueNotifyingHost (0.5f);
    Gallery gallery (processor.apvts);
    // Delivers refreshes still waiting in the queue, so both scales show the same settled state.
    pumpMessages();

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto file = snapshotFile (scale > 1.0f ? "kit_gallery@2x" : "kit_gallery");
        const auto image = kdvtest::snapshotToPng (gallery, file, scale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt (640 * scale));
        EXPECT_EQ (image.getHeight(), juce::roundToInt (300 * scale));

        const auto readBack = juce::ImageFileFormat::loadFrom (file);
        // Stops here if the file can't be decoded, before an invalid image is compared.
        ASSERT_TRUE (readBack.isValid()) << file.getFullPathName();
        // PNG is lossless, so the match can be exact. The conversion evens out the pixel format,
        // as the loader may return an image without an alpha channel.
        EXPECT_TRUE (samePixels (readBack.convertedToFormat (juce::Image::ARGB), image));
    }
}
} // namespace
