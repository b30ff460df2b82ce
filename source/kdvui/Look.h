/*
 * Paints sliders, buttons, labels, popup menus and tooltips in the panel's style. The constructor
 * fills the colour table inherited from the base class; after that JUCE calls the overrides
 * whenever a widget needs painting, a menu font or a value box. A slider's value box passes
 * through two of them: one creates its label, and the label override later paints it. The class
 * adds no fields of its own, so what is drawn follows from the arguments, the widget's state and
 * the shared palette and fonts.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "Fonts.h"
#include "Palette.h"

namespace kdvui
{
// The panel's look-and-feel: hardware knobs with a tick scale, rounded keys that glow
// amber when on, engraved labels, and panel-coloured value boxes, menus and tooltips.
// Anything not overridden here is LookAndFeel_V4's dark scheme.
class Look : public juce::LookAndFeel_V4
{
public:
    // These are defaults: a colour set on a component itself takes precedence over the table. The
    // base constructor has already installed its own scheme, and these entries replace parts of
    // it.
    Look()
    {
        setColour (juce::Slider::textBoxTextColourId, engrave);
        setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF1E2225u));
        setColour (juce::PopupMenu::textColourId, engrave);
        setColour (juce::PopupMenu::highlightedBackgroundColourId, amber);
        setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFF1E2225u));
        setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xFF1E2225u));
        setColour (juce::TooltipWindow::textColourId, engrave);
    }

    ~Look() override = default;

    // The face depends only on the toggle state; the button's own colour is ignored.
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override
    {
        // The half-pixel inset centres the 1 px outline inside the bounds. On an 80 px wide button
        // the edges lie at 0.5 and 79.5, so the stroke fills whole pixels instead of being half
        // clipped.
        const auto r = button.getLocalBounds().toFloat().reduced (0.5f);
        const auto on = button.getToggleState();
        constexpr auto corner = 4.0f;

        g.setGradientFill (juce::ColourGradient (juce::Colour (on ? 0xFF4A4030u : 0xFF3A3E41u), 0.0f, r.getY(),
                                                 juce::Colour (on ? 0xFF2A241Au : 0xFF222527u), 0.0f, r.getBottom(),
                                                 false));
        g.fillRoundedRectangle (r, corner);

        g.setColour (on ? amber.withAlpha (0.8f) : juce::Colours::black.withAlpha (0.6f));
        g.drawRoundedRectangle (r, corner, 1.0f);

        // Down is tested for the stronger tint, so a button both hovered and pressed gets 0.08,
        // not 0.04.
        if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
        {
            g.setColour (juce::Colours::white.withAlpha (shouldDrawButtonAsDown ? 0.08f : 0.04f));
            g.fillRoundedRectangle (r, corner);
        }
    }

    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool) override
    {
        g.setColour (button.getToggleState() ? amber : engrave);
        g.setFont (mono (11.0f, true));
        g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
    }

    juce::Font getPopupMenuFont() override
    {
        return sans (14.0f, false);
    }

    // Labels are engraved text only: never a background or an outline.
    void drawLabel (juce::Graphics& g, juce::Label& label) override
    {
        const auto bounds = label.getLocalBounds();

        if (label.isBeingEdited())
        {
            // The label's text editor draws the text on top of this well.
            g.setColour (juce::Colour (0xFF15181Au));
            g.fillRoundedRectangle (bounds.toFloat(), 3.0f);
            // Stopping here keeps the label's own text from being painted underneath the one being
            // typed.
            return;
        }

        // A slider's value box shows its value larger than the font used for typing.
        const auto inSlider = dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr;

        g.setColour (label.findColour (juce::Label::textColourId));
        g.setFont (inSlider ? mono (12.5f, false) : label.getFont());
        // One line only: text that is too wide is squeezed to as little as 70% of its width before
        // it is cut short.
        g.drawFittedText (label.getText(), bounds, label.getJustificationType(), 1, 0.7f);
    }

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override
    {
        const auto cx = static_cast<float> (x) + static_cast<float> (width) * 0.5f;
        const auto cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;
        // For an 80 by 60 area this gives 30 - 4 = 26; the body radius k below is then 20 and the
        // cap radius c is 14.4.
        const auto radius = static_cast<float> (juce::jmin (width, height)) * 0.5f - 4.0f;
        const auto span = rotaryEndAngle - rotaryStartAngle;

        // Angles run clockwise from 12 o'clock.
        const auto at = [cx, cy] (float r, float angle)
        {
            // Cosine is subtracted because y grows downwards: angle 0 gives the point straight
            // above the centre, pi/2 the one to its right.
            return juce::Point<float> (cx + r * std::sin (angle), cy - r * std::cos (angle));
        };
        const auto radial = [&] (float angle, float from, float to, float thickness)
        {
            g.drawLine (juce::Line<float> (at (from, angle), at (to, angle)), thickness);
        };

        g.setColour (engraveDim);

        // Eleven ticks mark ten equal steps, both ends included, with long ones at 0, 5 and 10.
        // Over a 270-degree sweep they stand 27 degrees apart.
        for (int i = 0; i <= 10; ++i)
        {
            const auto angle = rotaryStartAngle + static_cast<float> (i) * span / 10.0f;

            if (i % 5 == 0)
                radial (angle, radius + 1.0f, radius + 5.0f, 1.4f);
            else
                radial (angle, radius + 1.0f, radius + 3.0f, 1.0f);
        }

        const auto k = radius - 6.0f;

        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillEllipse (cx - k + 2.0f, cy - k + 4.0f, 2.0f * k, 2.0f * k);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF3C3F42u), cx, cy - k,
                                                 juce::Colour (0xFF111314u), cx, cy + k, false));
        g.fillEllipse (cx - k, cy - k, 2.0f * k, 2.0f * k);

        g.setColour (juce::Colours::white.withAlpha (0.07f));

        // One notch every 10 degrees. The angle does not involve the slider position, so the grip
        // stays still while the pointer turns.
        for (int j = 0; j < 36; ++j)
            radial (static_cast<float> (j) * juce::MathConstants<float>::twoPi / 36.0f, k - 3.0f, k, 1.0f);

        const auto c = 0.72f * k;
        // The gradient spans the corners of the cap's bounding square, so the circle shows roughly
        // its middle 70%.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF5A5E61u), cx - c, cy - c,
                                                 juce::Colour (0xFF1C1E20u), cx + c, cy + c, false));
        g.fillEllipse (cx - c, cy - c, 2.0f * c, 2.0f * c);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawEllipse (cx - c, cy - c, 2.0f * c, 2.0f * c, 1.0f);

        // Each knob carries its own pointer colour.
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        // Position 0 to 1 maps linearly onto the sweep: 0.5 between 1.25 pi and 2.75 pi gives 2
        // pi, straight up. Drawn last so that it lies over both cap and body.
        radial (rotaryStartAngle + sliderPosProportional * span, 0.25f * k, k - 2.0f, 3.0f);
    }

    juce::Label* createSliderTextBox (juce::Slider& slider) override
    {
        // The base class builds the label, and the slider that asked for it takes ownership. The
        // settings below must follow this call, since they replace what the base class chose.
        auto* label = LookAndFeel_V4::createSliderTextBox (slider);
        // This size is for typing; at rest drawLabel uses 12.5 instead.
        label->setFont (mono (11.5f, false));
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, engrave);
        label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        return label;
    }
};
} // namespace kdvui
