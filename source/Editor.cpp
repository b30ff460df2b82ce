#include "Editor.h"

#include "CompAssets.h"
#include "Presets.h"
#include "Processor.h"

#include <algorithm>

namespace cp
{

namespace
{
    // What the processor's level meters hold when no block has arrived since the last tick.
    constexpr float silenceDb = -120.0f;

    juce::URL advertUrl()
    {
        // The maker's site is a build setting; the sibling product's page lives under it.
        return juce::URL (juce::String (KDV_MAKER_WEBSITE).trimCharactersAtEnd ("/") + "/plugins/kdv-tarnline/");
    }

    // One tick of a bar's ballistics: jump up at once, fall 1.2 dB a tick, and let the peak mark
    // fall 0.25 dB a tick but never below the level.
    void feedBar (LevelBar& bar, float newLevel)
    {
        bar.level = bar.level < newLevel ? newLevel : bar.level - 1.2f;
        bar.peak = std::max (bar.peak - 0.25f, bar.level);
    }
} // namespace

Editor::Editor (Processor& p)
    : juce::AudioProcessorEditor (p),
      proc (p),
      vuMeter ("GAIN REDUCTION"),
      thresholdKnob (p.apvts, "cp_threshold", "Threshold", kdvui::cream),
      ratioKnob (p.apvts, "cp_ratio", "Ratio", kdvui::cream),
      attackKnob (p.apvts, "cp_attack", "Attack", kdvui::cream),
      releaseKnob (p.apvts, "cp_release", "Release", kdvui::cream),
      kneeKnob (p.apvts, "cp_knee", "Knee", kdvui::cream),
      makeupKnob (p.apvts, "cp_makeup", "Make-up", kdvui::cream),
      mixKnob (p.apvts, "cp_mix", "Mix", kdvui::amber),
      sidechainKnob (p.apvts, "cp_sidechain", "SC HPF", kdvui::cream),
      outputKnob (p.apvts, "cp_output", "Output", kdvui::cream),
      colourSwitch (p.apvts, "cp_color", { "CLEAN", "WARM", "TAPE" }, "Colour"),
      autoSwitch (p.apvts, "cp_auto", { "AUTO GAIN" }, "Make-up"),
      advertLink ("Need EQ, multiband and a limiter too?  KDV Tarnline  >", advertUrl())
{
    setLookAndFeel (&look);

    logo = juce::Drawable::createFromImageData (CompAssets::kdvlogo_svg, (size_t) CompAssets::kdvlogo_svgSize);

    presetDisplay.text = proc.presetName();

    // Levels published while no editor was reading belong to the past.
    proc.inputLevelDb.exchange (silenceDb);
    proc.outputLevelDb.exchange (silenceDb);
    proc.deepestGainReductionDb.exchange (Processor::noneSinceTaken);

    shownNeedleDb = vuMeter.drawnNeedleDb();
    shownInSegments = LevelBar::litSegments (inBar.level, inBar.peak);
    shownOutSegments = LevelBar::litSegments (outBar.level, outBar.peak);

    presetDisplay.onStep = [this] (int delta) { stepPreset (delta); };
    presetDisplay.onMenu = [this] { showMenu(); };

    inBar.label = "IN";
    outBar.label = "OUT";

    for (auto* child : std::initializer_list<juce::Component*> { &presetDisplay, &vuMeter, &inBar, &outBar,
                                                                 &thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob,
                                                                 &kneeKnob, &makeupKnob, &mixKnob, &sidechainKnob, &outputKnob,
                                                                 &colourSwitch, &autoSwitch, &advertLink })
        addAndMakeVisible (child);

    advertLink.setFont (kdvui::mono (11.0f, true), false, juce::Justification::centredRight);
    advertLink.setColour (juce::HyperlinkButton::textColourId, kdvui::amber);

    {
        const juce::ScopedLock lock (proc.stateLock); // a host may be saving on another thread
        proc.apvts.state.addListener (this);
    }

    setSize (900, 470);
    startTimerHz (30);
}

Editor::~Editor()
{
    {
        const juce::ScopedLock lock (proc.stateLock);
        proc.apvts.state.removeListener (this);
    }
    // The look must not be in use by any child once the members below start going.
    setLookAndFeel (nullptr);
}

void Editor::resized()
{
    const int width = getWidth();
    const int height = getHeight();

    presetDisplay.setBounds (width - 330, 22, 300, 30);

    auto body = getLocalBounds();
    body.removeFromTop (80);
    body.removeFromBottom (44);
    body.reduce (24, 0);

    leftPanel = body.removeFromLeft (330);
    body.removeFromLeft (16);
    rightPanel = body;

    {
        auto inner = leftPanel.reduced (14);
        auto row = inner.removeFromTop (170);
        outBar.setBounds (row.removeFromRight (26));
        row.removeFromRight (6);
        inBar.setBounds (row.removeFromRight (26));
        row.removeFromRight (8);
        vuMeter.setBounds (row);

        inner.removeFromTop (14);
        colourSwitch.setBounds (inner.removeFromTop (46));
        inner.removeFromTop (10);
        autoSwitch.setBounds (inner.removeFromTop (46).withSizeKeepingCentre (150, 46));
    }

    {
        auto inner = rightPanel.reduced (12, 10);
        auto top = inner.removeFromTop (inner.getHeight() * 54 / 100);
        const int bigColumn = inner.getWidth() / 4;

        for (auto* knob : { &thresholdKnob, &ratioKnob, &attackKnob, &releaseKnob })
            knob->setBounds (top.removeFromLeft (bigColumn).reduced (4, 0));

        inner.removeFromTop (14);
        const int smallColumn = inner.getWidth() / 5;

        for (auto* knob : { &kneeKnob, &makeupKnob, &mixKnob, &sidechainKnob, &outputKnob })
            knob->setBounds (inner.removeFromLeft (smallColumn).reduced (8, 0));
    }

    advertLink.setBounds (width - 544, height - 38, 520, 24);
}

void Editor::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();

    kdvui::drawFaceplate (g, getLocalBounds().toFloat());

    if (logo != nullptr)
        logo->drawWithin (g, { 26.0f, 14.0f, 96.0f, 47.0f }, juce::RectanglePlacement::centred, 1.0f);

    // Engraved lines: a dark cut with a faint highlight one pixel further on.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawLine (127.0f, 20.0f, 127.0f, 56.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawLine (128.0f, 20.0f, 128.0f, 56.0f, 1.0f);

    g.setColour (kdvui::engrave);
    g.setFont (kdvui::mono (20.0f, true));
    g.drawText ("KDV COMPRESSOR", juce::Rectangle<float> (138.0f, 18.0f, 300.0f, 22.0f), juce::Justification::centredLeft, true);

    g.setColour (kdvui::engraveDim);
    g.setFont (kdvui::mono (10.0f, true));
    g.drawText ("FREE ANALOG-STYLE COMPRESSOR", juce::Rectangle<float> (138.0f, 40.0f, 300.0f, 14.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawLine (24.0f, 68.0f, width - 24.0f, 68.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.drawLine (24.0f, 69.0f, width - 24.0f, 69.0f, 1.0f);

    for (const auto& panel : { leftPanel, rightPanel })
    {
        const auto r = panel.toFloat();
        const float w = std::max (0.0f, r.getWidth() - 1.0f);
        const float h = std::max (0.0f, r.getHeight() - 1.0f);

        g.setColour (juce::Colours::black.withAlpha (0.18f));
        g.fillRoundedRectangle (r.getX(), r.getY(), w, h, 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, w, h, 8.0f, 1.0f);
    }

    g.setColour (kdvui::engraveDim);
    g.setFont (kdvui::mono (10.0f, false));
    g.drawFittedText ("Lower the threshold until the needle\nmoves 2-6 dB on the loud parts.",
                      leftPanel.reduced (16).removeFromBottom (30),
                      juce::Justification::centred,
                      2);
}

void Editor::timerCallback()
{
    // Needle: a damped spring towards the deepest gain reduction since the last tick (so a
    // short dip between two ticks still shows), or the last block's when none came since.
    {
        const float deepest = proc.deepestGainReductionDb.exchange (Processor::noneSinceTaken);
        const float gain = deepest != Processor::noneSinceTaken ? deepest : proc.gainReductionDb.load();
        const float lo = vuMeter.minDb;
        const float hi = vuMeter.maxDb;

        const float target = gain < lo - 2.0f ? lo - 2.0f : std::min (gain, hi + 1.0f);
        vuMeter.needleVelocity = ((target - vuMeter.needleDb) * 0.30952144f * 2.2f + vuMeter.needleVelocity) * 0.55f;

        const float position = vuMeter.needleDb + vuMeter.needleVelocity;
        vuMeter.needleDb = position < lo - 3.0f ? lo - 3.0f : std::min (position, hi + 2.0f);
        showNeedle();
    }

    // Take the loudest level since the last tick and leave silence in its place, in one step,
    // so a block published in between is never lost. With no block before the next tick the
    // bars read silence.
    feedBar (inBar, proc.inputLevelDb.exchange (silenceDb));
    feedBar (outBar, proc.outputLevelDb.exchange (silenceDb));
    showBar (inBar, shownInSegments);
    showBar (outBar, shownOutSegments);
}

// An idle editor then costs next to nothing: a resting needle and bars fallen below their
// lowest segment ask for no painting at all, a moving needle only for where it was and is.
void Editor::showNeedle()
{
    const auto drawn = vuMeter.drawnNeedleDb();

    if (repaintEveryTick)
        vuMeter.repaint();
    else if (drawn != shownNeedleDb)
    {
        // Two rectangles rather than the one around both: a swinging needle sweeps a wedge
        // between them that need not be painted.
        vuMeter.repaint (vuMeter.needleArea (shownNeedleDb));
        vuMeter.repaint (vuMeter.needleArea (drawn));
    }

    shownNeedleDb = drawn;
}

void Editor::showBar (LevelBar& bar, std::uint32_t& shownSegments)
{
    const auto lit = LevelBar::litSegments (bar.level, bar.peak);

    if (repaintEveryTick)
        bar.repaint();
    else if (lit != shownSegments)
        bar.repaint (bar.segmentArea());

    shownSegments = lit;
}

void Editor::stepPreset (int delta)
{
    const int n = (int) presets().size();
    // A restored name that is no factory preset steps from the first one.
    const int current = std::max (0, presetIndex (proc.presetName()));
    const int index = ((current + delta) % n + n) % n;
    proc.loadPreset (index);
}

juce::PopupMenu Editor::buildMenu() const
{
    const auto& list = presets();
    const int n = (int) list.size();

    juce::PopupMenu menu;
    juce::PopupMenu subMenu;
    juce::String category;

    const auto closeRun = [&]
    {
        if (category.isNotEmpty())
            menu.addSubMenu (category, subMenu, true);

        subMenu = juce::PopupMenu();
    };

    for (int i = 0; i < n; ++i)
    {
        const auto& preset = list[(size_t) i];

        if (category != preset.category)
        {
            closeRun();
            category = preset.category;
        }

        subMenu.addItem (i + 1, preset.name, true, proc.presetName() == preset.name);
    }

    closeRun();
    return menu;
}

std::function<void (int)> Editor::menuResultHandler()
{
    return [safeThis = juce::Component::SafePointer<Editor> (this)] (int result)
    {
        if (safeThis != nullptr && result > 0)
            safeThis->proc.loadPreset (result - 1);
    };
}

void Editor::showMenu()
{
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetDisplay), menuResultHandler());
}

void Editor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    showPresetOfTree();
}

void Editor::valueTreeRedirected (juce::ValueTree&)
{
    showPresetOfTree();
}

void Editor::showPresetOfTree()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        displayRefresh.triggerAsyncUpdate();
        return;
    }

    // Whoever writes the tree holds the lock that guards it (the parameter tree's own, or the
    // processor's state lock), so the name is read here without presetName(): taking the state
    // lock inside the parameter tree's would invert the order in which a saving host takes them.
    presetDisplay.text = proc.apvts.state.getProperty ("preset", "Init").toString();
    presetDisplay.repaint();
}

void Editor::refreshPresetDisplay()
{
    presetDisplay.text = proc.presetName();
    presetDisplay.repaint();
}

} // namespace cp
