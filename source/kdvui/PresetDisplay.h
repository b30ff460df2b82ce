#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "Fonts.h"
#include "Palette.h"

namespace kdvui
{
// The amber window showing the current preset's name with a step arrow at each end.
// It knows nothing about presets: a press on an arrow zone asks to step, a press in the
// middle asks for the menu.
class PresetDisplay : public juce::Component
{
public:
    PresetDisplay() = default;
    ~PresetDisplay() override = default;

    // Any mouse button. The left zone is tested first, so it wins on a display too
    // narrow for the two zones to be apart.
    void mouseDown (const juce::MouseEvent& e) override
    {
        const auto x = e.getPosition().x;

        if (x <= 27)
        {
            if (onStep)
                onStep (-1);
        }
        else if (x > getWidth() - 28)
        {
            if (onStep)
                onStep (+1);
        }
        else if (onMenu)
        {
            onMenu();
        }
    }

    void paint (juce::Graphics& g) override
    {
        const auto b = getLocalBounds().toFloat();
        const auto x = b.getX();
        const auto w = b.getWidth();
        const auto cy = b.getY() + b.getHeight() * 0.5f;

        g.setColour (juce::Colour (0xFF15181Au));
        g.fillRoundedRectangle (b, 5.0f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle (b.reduced (0.5f), 5.0f, 1.5f);

        g.setColour (amber.withAlpha (0.08f));
        g.fillRoundedRectangle (b.reduced (3.0f), 4.0f);

        // The name keeps clear of the arrow zones.
        g.setColour (amber);
        g.setFont (mono (13.0f, true));
        g.drawText (text, juce::Rectangle<float> (x + 28.0f, b.getY(), juce::jmax (0.0f, w - 56.0f), b.getHeight()),
                    juce::Justification::centred, true);

        juce::Path arrows;
        arrows.addTriangle (x + 18.0f, cy - 5.0f, x + 18.0f, cy + 5.0f, x + 10.0f, cy);
        arrows.addTriangle (x + w - 18.0f, cy - 5.0f, x + w - 18.0f, cy + 5.0f, x + w - 10.0f, cy);
        g.setColour (amber.withAlpha (0.7f));
        g.fillPath (arrows);
    }

    std::function<void (int)> onStep;
    std::function<void()> onMenu;
    juce::String text { "Init" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetDisplay)
};
} // namespace kdvui
