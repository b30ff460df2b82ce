#pragma once

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "Processor.h"
#include "kdvui/kdvui.h"
#include "support/ComponentSnapshot.h"

// JUCE's Linux event loop entry point; JUCE declares it the same way where it pumps its
// own queue (the plug-in client's message thread). Dispatches what is pending and
// returns false once nothing is left.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kittest
{
// A bare processor holding the plug-in's real parameter layout, without its DSP.
class TreeProcessor : public juce::AudioProcessor
{
public:
    TreeProcessor() : apvts (*this, nullptr, "KDVCompressor", cp::Processor::layout()) {}

    const juce::String getName() const override { return "kit test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};

// Runs the message queue until it is empty (bounded, so a broken refresh cannot hang).
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Pumps until `done` holds or `timeoutMs` passes; returns whether it held.
template <typename Predicate>
bool pumpUntil (Predicate done, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

// A synthetic press (or double-click) at `pos` in `target`'s coordinates, from the main mouse.
inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> pos,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, pos, now, clicks, false);
}

// A left click on a button, as a press and release inside it (the mouse callbacks are
// public through Component).
inline void click (juce::Button& button)
{
    auto& component = static_cast<juce::Component&> (button);
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    component.mouseDown (mouseAt (button, centre));
    component.mouseUp (mouseAt (button, centre, {}));
}

// Where the kit's PNGs go, for a person to look at.
inline juce::File snapshotFile (const juce::String& name)
{
    return kdvtest::snapshotDirectory (juce::File (KDV_KIT_SNAPSHOT_DIR)).getChildFile (name + ".png");
}

// Channel helpers for colour checks on antialiased pixels.
inline int brightness (juce::Colour c)
{
    return (c.getRed() + c.getGreen() + c.getBlue()) / 3;
}

inline bool isReddish (juce::Colour c)
{
    return c.getRed() - c.getGreen() > 50;
}

inline bool isNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace kittest
