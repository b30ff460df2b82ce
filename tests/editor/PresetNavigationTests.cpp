/*
 * Drives preset selection by each route the editor offers (stepPreset, the display's callbacks,
 * the menu's result handler) and by restoring a saved state, then compares the processor's preset
 * name with the text on display. The name lives as a property of the parameter tree's state, and
 * the display follows changes to it: at once on the message thread, after the message queue has
 * run when the change came from another thread. Presets are numbered from 0 in the list and from 1
 * in the menu, so menu id 10 is list index 9.
 */
#include "EditorFixture.h"

#include <thread>

namespace
{
using edtest::Access;
using edtest::EditorFixture;
using edtest::presetIndex;

// Changes only the name in the state and loads no parameter values, so a test can start from any
// name, including one that belongs to no preset. The null argument means the change is not
// recorded for undo.
void setPresetName (cp::Processor& processor, const juce::String& name)
{
    processor.apvts.state.setProperty ("preset", name, nullptr);
}

TEST_F (EditorFixture, StepsThroughThePresetsWrappingAtBothEnds)
{
    struct Case
    {
        const char* current;
        int delta;
        const char* expected;
    };

    // With 21 presets the target is the current index plus delta, wrapped into 0 to 20. From Init
    // (0), -43 wraps to 20, the last preset; it goes past two full rounds, so adding 21 just once
    // would still leave a negative index. Unknown names count as index 0, hence +1 gives index 1
    // and -1 gives index 20.
    const Case cases[] {
        { "Init", -1, "Lead synth: forward" },
        { "Lead synth: forward", +1, "Init" },
        { "Vocal: upfront", +1, "Vocal: parallel air" },
        { "Vocal: upfront", -1, "Vocal: gentle" },
        { "Init", +1, "Gentle leveler" },
        // A name from elsewhere (say an old saved state) steps as if from the first preset.
        { "My own setting", +1, "Gentle leveler" },
        { "My own setting", -1, "Lead synth: forward" },
        // Names are matched exactly, case included.
        { "vocal: upfront", +1, "Gentle leveler" },
        { "Init", 21, "Init" },
        { "Init", -43, "Lead synth: forward" },
    };

    for (const auto& c : cases)
    {
        setPresetName (processor, c.current);
        editor->stepPreset (c.delta);

        EXPECT_EQ (processor.presetName(), c.expected) << "from \"" << c.current << "\" by " << c.delta;
        EXPECT_EQ (Access::presetDisplay (*editor).text, c.expected) << "the display follows the state";
    }
}

TEST_F (EditorFixture, SteppingAppliesThePresetsParameters)
{
    // Only the name is set to the starting preset, so the threshold and mix checked below must
    // come from the step itself.
    setPresetName (processor, "Drum bus: glue");
    editor->stepPreset (+1);

    ASSERT_EQ (processor.presetName(), "Drum bus: parallel smash");
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("cp_threshold")->load(), -35.0f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("cp_mix")->load(), 35.0f);
}

TEST_F (EditorFixture, TheDisplaysArrowsAndMiddleDriveStepping)
{
    auto& display = Access::presetDisplay (*editor);
    ASSERT_TRUE (display.onStep && display.onMenu);

    display.onStep (+1);
    EXPECT_EQ (processor.presetName(), "Gentle leveler");

    // From index 1 the first step back reaches Init and the second wraps to the last preset.
    display.onStep (-1);
    display.onStep (-1);
    EXPECT_EQ (processor.presetName(), "Lead synth: forward");
}

TEST_F (EditorFixture, MenuGroupsThePresetsByCategoryWithIdsFromOne)
{
    const auto& list = cp::presets();
    const auto menu = Access::menu (*editor);

    const char* categories[] { "Start", "Vocals", "Drums", "Bass", "Mix bus", "Instruments" };
    const int firstIds[] { 1, 4, 8, 13, 15, 18 };
    const int lastIds[] { 3, 7, 12, 14, 17, 21 };

    int runs = 0;
    int nextId = 1;

    for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
    {
        const auto& item = top.getItem();
        // Stops before the arrays of six categories are read out of range, should the menu ever
        // hold more groups.
        ASSERT_LT (runs, 6);
        ASSERT_NE (item.subMenu, nullptr) << "the top level holds only sub-menus";
        EXPECT_EQ (item.text, categories[runs]);
        EXPECT_TRUE (item.isEnabled);

        std::vector<int> ids;

        for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
        {
            const auto& entry = sub.getItem();
            ids.push_back (entry.itemID);
            ASSERT_GE (entry.itemID, 1);
            // The counter runs on across the sub-menus, so a gap, a repeat or a preset out of list
            // order fails here. It ends at 22, one past the last id.
            EXPECT_EQ (entry.itemID, nextId++);
            EXPECT_EQ (entry.text, list[(size_t) entry.itemID - 1].name);
            EXPECT_EQ (juce::String (list[(size_t) entry.itemID - 1].category), categories[runs]);
            EXPECT_TRUE (entry.isEnabled);
            EXPECT_EQ (entry.isTicked, entry.itemID == 1) << "only the current preset, Init, is ticked";
            EXPECT_EQ (entry.subMenu, nullptr);
        }

        ASSERT_FALSE (ids.empty());
        EXPECT_EQ (ids.front(), firstIds[runs]);
        EXPECT_EQ (ids.back(), lastIds[runs]);
        ++runs;
    }

    EXPECT_EQ (runs, 6);
    EXPECT_EQ (nextId, 22);
}

std::vector<int> tickedIds (const juce::PopupMenu& menu)
{
    std::vector<int> ticked;

    // The second argument makes the iterator descend into sub-menus; the ticked entries sit there,
    // not at the top level.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().isTicked)
            ticked.push_back (it.getItem().itemID);

    return ticked;
}

TEST_F (EditorFixture, ChoosingAMenuItemLoadsItsPresetAndMovesTheTick)
{
    auto onResult = Access::menuResultHandler (*editor);
    onResult (10); // "Kick: punch" in "Drums"

    EXPECT_EQ (processor.presetName(), "Kick: punch");
    EXPECT_EQ (presetIndex (processor.presetName()), 9);
    EXPECT_EQ (Access::presetDisplay (*editor).text, "Kick: punch");
    // The menu is fetched again after the load, because the tick reflects the preset that was
    // current when the menu was built.
    EXPECT_EQ (tickedIds (Access::menu (*editor)), std::vector<int> { 10 });

    // A name that is no preset leaves the menu without a tick.
    setPresetName (processor, "My own setting");
    EXPECT_TRUE (tickedIds (Access::menu (*editor)).empty());
}

TEST_F (EditorFixture, ADismissedMenuLoadsNothing)
{
    editor->stepPreset (4); // "Vocal: upfront"
    // Moves the threshold away from the preset's own value. Otherwise a handler that wrongly
    // reloaded the current preset on result 0 would leave both name and value unchanged and go
    // unnoticed.
    processor.apvts.getParameter ("cp_threshold")->setValueNotifyingHost (0.9f);
    const auto before = processor.apvts.getParameter ("cp_threshold")->getValue();

    Access::menuResultHandler (*editor) (0);

    EXPECT_EQ (processor.presetName(), "Vocal: upfront");
    EXPECT_EQ (processor.apvts.getParameter ("cp_threshold")->getValue(), before);
}

TEST_F (EditorFixture, AMenuAnsweredAfterTheWindowClosedLoadsNothing)
{
    // The handler is held in a local, as an open menu would hold it, and so outlives the editor.
    // The processor stays alive, which lets the checks below show that none of the late results
    // loaded a preset.
    auto onResult = Access::menuResultHandler (*editor);
    editor.reset();

    for (const int result : { 10, 1, 21, 0 })
        onResult (result);

    EXPECT_EQ (processor.presetName(), "Init");
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("cp_threshold")->load(), -18.0f);
}

TEST_F (EditorFixture, MovingAKnobKeepsThePresetName)
{
    editor->stepPreset (5); // "Vocal: parallel air"
    auto& threshold = *Access::knobs (*editor)[0];
    // Synchronous notification runs the slider's listeners inside this call, so the parameter can
    // be checked on the next line without pumping messages.
    threshold.slider.setValue (-3.0, juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("cp_threshold")->load(), -3.0f);

    // The parameter tree writes values into its state on its timer, which reaches the listener;
    // copying the state makes it write them now.
    processor.apvts.copyState();
    edtest::pumpMessages();
    EXPECT_FLOAT_EQ ((float) processor.apvts.state.getChildWithProperty ("id", "cp_threshold").getProperty ("value"), -3.0f)
        << "the tree has not written the new value";
    EXPECT_EQ (Access::presetDisplay (*editor).text, "Vocal: parallel air");
}
} // namespace

namespace
{
// A host restoring a saved state while the window is open (its preset browser, undo, a revert):
// the display follows at once on the message thread, and through the message queue when the
// host restores on another thread.
TEST_F (EditorFixture, TheDisplayFollowsARestoredState)
{
    cp::Processor other;
    other.loadPreset (9); // "Kick: punch"
    juce::MemoryBlock saved;
    other.getStateInformation (saved);

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (Access::presetDisplay (*editor).text, "Kick: punch");

    // Stepping starts from the restored preset.
    editor->stepPreset (1);
    EXPECT_EQ (processor.presetName(), cp::presets()[10].name);

    // Index 14 differs from the preset now shown (10), so a display that fails to follow the
    // second restore cannot pass by accident.
    other.loadPreset (14);
    other.getStateInformation (saved);
    // Joining at once keeps the captured block unchanged while the worker reads it. It also means
    // the restore is complete before the next check, so an unchanged display there shows that the
    // update is waiting in the message queue.
    std::thread host ([&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); });
    host.join();

    EXPECT_EQ (Access::presetDisplay (*editor).text, cp::presets()[10].name) << "not touched off the message thread";
    edtest::pumpMessages();
    EXPECT_EQ (Access::presetDisplay (*editor).text, cp::presets()[14].name);
}
} // namespace
