#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

#include "Fonts.h"
#include "Palette.h"

namespace kdvui
{
// An engraved caption above a row of push buttons bound to one parameter: several
// buttons select a choice (one lit), a single button toggles a bool. The lit state
// always follows the parameter through an asynchronous refresh on the message thread,
// never the click itself, so host automation and clicks look the same.
class Switch : public juce::Component,
               public juce::AudioProcessorValueTreeState::Listener,
               public juce::AsyncUpdater
{
public:
    Switch (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
            const juce::StringArray& choices, const juce::String& labelText)
        : apvts (state), paramId (parameterId)
    {
        caption.setText (labelText.toUpperCase(), juce::dontSendNotification);
        caption.setFont (mono (10.5f, true));
        caption.setColour (juce::Label::textColourId, engraveDim);
        caption.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (caption);

        for (int i = 0; i < choices.size(); ++i)
        {
            auto* button = buttons.add (new juce::TextButton (choices[i]));
            button->setClickingTogglesState (false);
            button->onClick = [this, i] { clicked (i); };
            addAndMakeVisible (button);
        }

        apvts.addParameterListener (paramId, this);
        refresh();
    }

    ~Switch() override
    {
        // First, so that no other thread can post a refresh while the members go.
        apvts.removeParameterListener (paramId, this);
    }

    void resized() override
    {
        auto r = getLocalBounds();
        caption.setBounds (r.removeFromTop (16));

        if (buttons.isEmpty())
            return;

        // Integer cells; any remainder stays empty at the right.
        const auto cellWidth = r.getWidth() / buttons.size();
        r.removeFromTop (2);

        for (auto* button : buttons)
        {
            const auto cell = r.removeFromLeft (cellWidth);
            button->setBounds (cell.getX() + 2, cell.getY(), juce::jmax (0, cell.getWidth() - 4), 26);
        }
    }

    // May be called on any thread, the audio thread included: only posts a refresh.
    void parameterChanged (const juce::String&, float) override
    {
        triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        refresh();
    }

    juce::AudioProcessorValueTreeState& apvts;
    juce::String paramId;
    juce::Label caption;
    juce::OwnedArray<juce::TextButton> buttons;

private:
    void clicked (int index)
    {
        auto* parameter = apvts.getParameter (paramId);

        if (parameter == nullptr)
            return;

        parameter->beginChangeGesture();

        if (buttons.size() >= 2)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (index)));
        else
            parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);

        parameter->endChangeGesture();
    }

    void refresh()
    {
        // Without a parameter there is no value to show: everything stays unlit.
        const auto* raw = apvts.getRawParameterValue (paramId);
        const auto value = raw != nullptr ? raw->load() : 0.0f;
        // Compared as floats, so a value far outside the choices cannot overflow an int.
        const auto nearest = std::round (value);
        const auto single = buttons.size() == 1;

        for (int j = 0; j < buttons.size(); ++j)
        {
            const auto lit = raw != nullptr
                          && (single ? value > 0.5f : nearest == static_cast<float> (j));
            buttons.getUnchecked (j)->setToggleState (lit, juce::dontSendNotification);
        }
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Switch)
};
} // namespace kdvui
