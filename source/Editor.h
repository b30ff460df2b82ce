#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "LevelBar.h"
#include "kdvui/kdvui.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace cp
{

class Processor;

/** The plug-in window: a fixed 900 x 470 hardware-style panel. It binds its controls to the
    processor's parameters, feeds the meters from a 30 Hz timer and navigates the factory presets.
    It only talks to the audio thread through parameters and the processor's atomic meter values. */
class Editor : public juce::AudioProcessorEditor,
               public juce::Timer,
               public juce::ValueTree::Listener
{
public:
    explicit Editor (Processor& processor);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** A restored state arrives as a whole new tree with no property change after it. */
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** Loads the preset `delta` places after the current one, wrapping around the list. */
    void stepPreset (int delta);

    /** Opens the category menu of the factory presets at the preset display. */
    void showMenu();

    /** The reference the editor benchmark compares against: every tick repaints the meter and
        both bars whether or not they changed. Off by default (a tick repaints only what will
        look different). */
    void setRepaintEveryTick (bool shouldRepaintEveryTick) noexcept { repaintEveryTick = shouldRepaintEveryTick; }

private:
    friend struct EditorTestAccess;

    /** The menu showMenu() opens: one sub-menu per run of presets sharing a category. */
    juce::PopupMenu buildMenu() const;

    /** What showMenu() runs when the menu closes. It holds only a safe pointer, because the
        menu can outlive the window. */
    std::function<void (int)> menuResultHandler();

    void refreshPresetDisplay();

    /** Repaints what a tick changed: the needle's area when its drawn position moved, a bar
        when its lit segments changed. */
    void showNeedle();
    void showBar (LevelBar& bar, std::uint32_t& shownSegments);
    void showPresetOfTree();

    /** Brings a state-tree change that happened on another thread (a host saving state from a
        worker) over to the message thread before the display is touched. */
    struct DisplayRefresh final : public juce::AsyncUpdater
    {
        explicit DisplayRefresh (Editor& e) : editor (e) {}
        ~DisplayRefresh() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { editor.refreshPresetDisplay(); }

        Editor& editor;
    };

    Processor& proc;

    kdvui::Look look;
    std::unique_ptr<juce::Drawable> logo;

    kdvui::PresetDisplay presetDisplay;
    kdvui::VuMeter vuMeter;
    LevelBar inBar;
    LevelBar outBar;

    kdvui::Knob thresholdKnob;
    kdvui::Knob ratioKnob;
    kdvui::Knob attackKnob;
    kdvui::Knob releaseKnob;
    kdvui::Knob kneeKnob;
    kdvui::Knob makeupKnob;
    kdvui::Knob mixKnob;
    kdvui::Knob sidechainKnob;
    kdvui::Knob outputKnob;

    kdvui::Switch colourSwitch;
    kdvui::Switch autoSwitch;

    juce::HyperlinkButton advertLink;

    // What the meters show now, as of the last repaint each asked for.
    float shownNeedleDb = 0.0f;
    std::uint32_t shownInSegments = 0;
    std::uint32_t shownOutSegments = 0;
    bool repaintEveryTick = false;

    juce::Rectangle<int> leftPanel;
    juce::Rectangle<int> rightPanel;

    // Last, so it is destroyed first and no refresh can reach the members after that.
    DisplayRefresh displayRefresh { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace cp
