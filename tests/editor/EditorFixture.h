#pragma once

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "Editor.h"
#include "Presets.h"
#include "Processor.h"

#include <memory>

// JUCE's Linux event loop entry point, declared the same way JUCE's plug-in client declares
// it where it pumps its own queue. Dispatches one message; false once nothing is pending.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace cp
{
// The editor keeps its parts private; the tests look at them through this one door.
struct EditorTestAccess
{
    static kdvui::PresetDisplay& presetDisplay (Editor& e) { return e.presetDisplay; }
    static kdvui::VuMeter& vuMeter (Editor& e) { return e.vuMeter; }
    static LevelBar& inBar (Editor& e) { return e.inBar; }
    static LevelBar& outBar (Editor& e) { return e.outBar; }
    static kdvui::Switch& colourSwitch (Editor& e) { return e.colourSwitch; }
    static kdvui::Switch& autoSwitch (Editor& e) { return e.autoSwitch; }
    static juce::HyperlinkButton& advertLink (Editor& e) { return e.advertLink; }
    static juce::Rectangle<int> leftPanel (const Editor& e) { return e.leftPanel; }
    static juce::Rectangle<int> rightPanel (const Editor& e) { return e.rightPanel; }
    static std::unique_ptr<juce::Drawable>& logo (Editor& e) { return e.logo; }

    static std::vector<kdvui::Knob*> knobs (Editor& e)
    {
        return { &e.thresholdKnob, &e.ratioKnob, &e.attackKnob, &e.releaseKnob, &e.kneeKnob,
                 &e.makeupKnob, &e.mixKnob, &e.sidechainKnob, &e.outputKnob };
    }

    static juce::PopupMenu menu (const Editor& e) { return e.buildMenu(); }
    static std::function<void (int)> menuResultHandler (Editor& e) { return e.menuResultHandler(); }
};
} // namespace cp

namespace edtest
{
using Access = cp::EditorTestAccess;

// A processor with an editor open on it. The editor's own timer is stopped so that only the
// test advances the meters, one timerCallback() at a time.
struct EditorFixture : public ::testing::Test
{
    cp::Processor processor;
    std::unique_ptr<cp::Editor> editor = std::make_unique<cp::Editor> (processor);

    EditorFixture() { editor->stopTimer(); }
};

// Runs the message queue until it is empty (bounded, so a broken refresh cannot hang a test).
inline void pumpMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

inline int presetIndex (const juce::String& name)
{
    const auto& list = cp::presets();

    for (size_t i = 0; i < list.size(); ++i)
        if (name == list[i].name)
            return (int) i;

    return -1;
}

inline int brightness (juce::Colour c)
{
    return (c.getRed() + c.getGreen() + c.getBlue()) / 3;
}
} // namespace edtest
