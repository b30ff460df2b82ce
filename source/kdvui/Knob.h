#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "Fonts.h"
#include "Palette.h"

namespace kdvui
{
// A rotary knob bound to one float parameter: engraved caption above, editable value
// box below. Drawn through the owner's kdvui::Look.
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
          const juce::String& labelText, juce::Colour colour)
    {
        // A 270-degree sweep from lower left through the top to lower right.
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi,
                                    2.75f * juce::MathConstants<float>::pi, true);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 18);
        slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
        slider.setTitle (labelText);
        addAndMakeVisible (slider);

        // The caption lets clicks through, so it never steals a drag meant for the knob.
        caption.setText (labelText.toUpperCase(), juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        caption.setFont (mono (10.5f, true));
        caption.setColour (juce::Label::textColourId, engraveDim);
        caption.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (caption);

        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId,
                                                                                               slider);

        if (auto* parameter = state.getParameter (parameterId))
            slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }

    ~Knob() override = default;

    void resized() override
    {
        auto r = getLocalBounds();
        caption.setBounds (r.removeFromTop (16));
        slider.setBounds (r);
    }

    juce::Slider slider;
    juce::Label caption;
    // Declared after the slider so that it is destroyed first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace kdvui
