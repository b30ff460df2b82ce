/*
 * Pins down the editor's fixed geometry, child order, styling, parameter values, link target and
 * teardown. One table holds the expected bounds: placements pairs each live rectangle with its
 * expected one, and expectLayoutTable compares them both after construction and after a further
 * layout pass. Fixture tests each get a fresh processor and editor, so they share no state and can
 * run in any order. The construction test builds its own pair, because it has to destroy the
 * editor while the processor lives on.
 */
#include "EditorFixture.h"

namespace
{
using edtest::Access;
using edtest::EditorFixture;

struct Placement
{
    const char* name;
    juce::Rectangle<int> actual;
    juce::Rectangle<int> expected;
};

// Expected values are { x, y, width, height } in the editor's coordinates, so moving one control
// usually means checking its neighbours too. In the upper knob row, 386 + 112 = 498 and the next
// knob starts at 506, a gap of 8; in the lower row 390 + 80 = 470 and the next starts at 486, a
// gap of 16.
std::vector<Placement> placements (cp::Editor& e)
{
    // The table indexes this list by position, so its order in EditorTestAccess::knobs must match
    // the names given here.
    const auto knobs = Access::knobs (e);
    const auto at = [] (juce::Component& c) { return c.getBounds(); };

    return {
        { "presetDisplay", at (Access::presetDisplay (e)), { 570, 22, 300, 30 } },
        { "leftPanel", Access::leftPanel (e), { 24, 80, 330, 346 } },
        { "rightPanel", Access::rightPanel (e), { 370, 80, 506, 346 } },
        { "vuMeter", at (Access::vuMeter (e)), { 38, 94, 236, 170 } },
        { "inBar", at (Access::inBar (e)), { 282, 94, 26, 170 } },
        { "outBar", at (Access::outBar (e)), { 314, 94, 26, 170 } },
        { "colourSwitch", at (Access::colourSwitch (e)), { 38, 278, 302, 46 } },
        { "autoSwitch", at (Access::autoSwitch (e)), { 114, 334, 150, 46 } },
        { "thresholdKnob", at (*knobs[0]), { 386, 90, 112, 176 } },
        { "ratioKnob", at (*knobs[1]), { 506, 90, 112, 176 } },
        { "attackKnob", at (*knobs[2]), { 626, 90, 112, 176 } },
        { "releaseKnob", at (*knobs[3]), { 746, 90, 112, 176 } },
        { "kneeKnob", at (*knobs[4]), { 390, 280, 80, 136 } },
        { "makeupKnob", at (*knobs[5]), { 486, 280, 80, 136 } },
        { "mixKnob", at (*knobs[6]), { 582, 280, 80, 136 } },
        { "sidechainKnob", at (*knobs[7]), { 678, 280, 80, 136 } },
        { "outputKnob", at (*knobs[8]), { 774, 280, 80, 136 } },
        { "advertLink", at (Access::advertLink (e)), { 356, 432, 520, 24 } },
    };
}

void expectLayoutTable (cp::Editor& e)
{
    EXPECT_EQ (e.getWidth(), 900);
    EXPECT_EQ (e.getHeight(), 470);

    // EXPECT rather than ASSERT, so one run reports every misplaced entry, not just the first.
    for (const auto& p : placements (e))
        EXPECT_EQ (p.actual, p.expected) << p.name << " is at " << p.actual.toString();
}

TEST_F (EditorFixture, LaysOutEveryChildAsTabledAtItsFixedSize)
{
    expectLayoutTable (*editor);

    // Children in the order they were added, none overlapping another.
    const auto knobs = Access::knobs (*editor);
    const std::vector<juce::Component*> expectedOrder {
        &Access::presetDisplay (*editor), &Access::vuMeter (*editor), &Access::inBar (*editor), &Access::outBar (*editor),
        knobs[0], knobs[1], knobs[2], knobs[3], knobs[4], knobs[5], knobs[6], knobs[7], knobs[8],
        &Access::colourSwitch (*editor), &Access::autoSwitch (*editor), &Access::advertLink (*editor)
    };

    // Must stop the test on a mismatch: with more children than entries, the loop below would read
    // past the end of expectedOrder.
    ASSERT_EQ (editor->getNumChildComponents(), (int) expectedOrder.size());

    for (int i = 0; i < editor->getNumChildComponents(); ++i)
    {
        EXPECT_EQ (editor->getChildComponent (i), expectedOrder[(size_t) i]) << "child " << i;
        EXPECT_TRUE (editor->getChildComponent (i)->isVisible()) << "child " << i;

        // Starting at i + 1 tests each pair once and never a child against itself. Rectangles that
        // only share an edge do not count as intersecting.
        for (int j = i + 1; j < editor->getNumChildComponents(); ++j)
            EXPECT_FALSE (editor->getChildComponent (i)->getBounds().intersects (editor->getChildComponent (j)->getBounds()))
                << "children " << i << " and " << j << " overlap";
    }
}

TEST_F (EditorFixture, ResizeRequestsChangeNothing)
{
    // A host asks the plug-in view whether it may resize; JUCE's wrappers answer from this and
    // keep the editor's own size when it says no.
    EXPECT_FALSE (editor->isResizable());

    // No corner resizer was added for the user to drag.
    for (auto* child : editor->getChildren())
        EXPECT_EQ (dynamic_cast<juce::ResizableCornerComponent*> (child), nullptr);

    // Another layout pass (as after any size notification) lands on the same table.
    editor->resized();
    expectLayoutTable (*editor);
}

TEST_F (EditorFixture, ControlsAreBoundAndStyledAsTabled)
{
    // Only Mix carries the amber accent.
    const auto knobs = Access::knobs (*editor);

    // Index 6 is the Mix knob in the order of Access::knobs.
    for (size_t i = 0; i < knobs.size(); ++i)
        EXPECT_EQ (knobs[i]->slider.findColour (juce::Slider::rotarySliderFillColourId), i == 6 ? kdvui::amber : kdvui::cream)
            << "knob " << i;

    // The knobs follow the parameters they are bound to (Init's defaults on a fresh processor).
    EXPECT_FLOAT_EQ ((float) knobs[0]->slider.getValue(), -18.0f);
    // Index 3 is Release and index 6 is Mix.
    EXPECT_FLOAT_EQ ((float) knobs[3]->slider.getValue(), 150.0f);
    EXPECT_FLOAT_EQ ((float) knobs[6]->slider.getValue(), 100.0f);

    juce::StringArray captions;

    for (auto* knob : knobs)
        captions.add (knob->caption.getText());

    EXPECT_EQ (captions.joinIntoString ("|"), "THRESHOLD|RATIO|ATTACK|RELEASE|KNEE|MAKE-UP|MIX|SC HPF|OUTPUT");

    auto& colour = Access::colourSwitch (*editor);
    auto& autoGain = Access::autoSwitch (*editor);
    // The size is asserted first because the next check dereferences buttons 0 to 2.
    ASSERT_EQ (colour.buttons.size(), 3);
    // Joining the texts checks the wording and the left-to-right index order in one comparison.
    EXPECT_EQ (colour.buttons[0]->getButtonText() + colour.buttons[1]->getButtonText() + colour.buttons[2]->getButtonText(),
               "CLEANWARMTAPE");
    EXPECT_EQ (colour.caption.getText(), "COLOUR");
    ASSERT_EQ (autoGain.buttons.size(), 1);
    EXPECT_EQ (autoGain.buttons[0]->getButtonText(), "AUTO GAIN");
    EXPECT_EQ (autoGain.caption.getText(), "MAKE-UP");

    EXPECT_EQ (Access::presetDisplay (*editor).text, "Init");
    EXPECT_EQ (Access::vuMeter (*editor).title, "GAIN REDUCTION");
    EXPECT_EQ (Access::inBar (*editor).label, "IN");
    EXPECT_EQ (Access::outBar (*editor).label, "OUT");
}

TEST_F (EditorFixture, AdvertLinkPointsAtTheSiblingProductOverHttps)
{
    auto& link = Access::advertLink (*editor);
    EXPECT_EQ (link.getButtonText(), "Need EQ, multiband and a limiter too?  KDV Tarnline  >");

    // The domain is compared with that of KDV_MAKER_WEBSITE, so the test follows the configured
    // site. The "//plugins" check catches a base address ending in a slash joined to a path that
    // starts with one.
    const auto url = link.getURL();
    EXPECT_EQ (url.getScheme(), "https");
    EXPECT_EQ (url.getDomain(), juce::URL (KDV_MAKER_WEBSITE).getDomain());
    EXPECT_TRUE (url.toString (false).endsWith ("/plugins/kdv-tarnline/")) << url.toString (false);
    EXPECT_FALSE (url.toString (false).contains ("//plugins"));
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), kdvui::amber);
}

TEST (EditorConstruction, SetsItsLookOnItselfAndReleasesItBeforeItsChildrenGo)
{
    // Declared before the editor so that it outlives it, as the editor is built on a reference to
    // it.
    cp::Processor processor;
    auto editor = std::make_unique<cp::Editor> (processor);

    // Compared by address below: a component without its own look takes its parent's, so the meter
    // must return this same object.
    auto& look = editor->getLookAndFeel();
    EXPECT_NE (dynamic_cast<kdvui::Look*> (&look), nullptr);
    EXPECT_EQ (&Access::vuMeter (*editor).getLookAndFeel(), &look) << "children inherit the editor's look";

    // The menu's colours come from the look (the editor is the menu's target's parent).
    EXPECT_EQ (Access::presetDisplay (*editor).findColour (juce::PopupMenu::highlightedBackgroundColourId), kdvui::amber);

    editor.reset(); // must neither crash nor leave the listener registered

    // Setting a property calls the state tree's listeners synchronously, so an editor still
    // registered there would be called after its destruction.
    processor.apvts.state.setProperty ("preset", "Kick: punch", nullptr);
    EXPECT_EQ (processor.presetName(), "Kick: punch");
}
} // namespace
