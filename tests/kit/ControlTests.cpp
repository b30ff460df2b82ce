// Behaviour of the kit's interactive parts: the preset display's click zones, the
// parameter-bound switch and knob.

#include "KitFixture.h"

#include <thread>
#include <vector>

using namespace kittest;

namespace
{
//==============================================================================
// What the preset display asked for after one press: "-1", "+1", "menu" or "".
juce::String pressDisplay (int width, float x, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    kdvui::PresetDisplay display;
    display.setBounds (0, 0, width, 30);

    // Calls are appended in the order they arrive, so a press that fired both callbacks would read
    // "-1menu" and fail the comparison. A negative step brings its own minus sign; a positive one
    // needs the "+" added here.
    juce::String outcome;
    display.onStep = [&] (int step) { outcome << (step > 0 ? "+" : "") << step; };
    display.onMenu = [&] { outcome << "menu"; };
    // Just the press is sent, without a release, so the outcome shows what the display does on
    // mouse-down. At y 15 it lands halfway down the 30-pixel height.
    display.mouseDown (mouseAt (display, { x, 15.0f }, mods));
    return outcome;
}

struct ZoneCase
{
    int width;
    float x;
    const char* expected;
};

TEST (PresetDisplay, PressZonesSplitAtTheArrowBoundaries)
{
    // Each arrow zone is 28 pixels wide, and both inner edges belong to the menu: at width 300, x
    // 27 steps back and 28 opens the menu, while 272 (300 - 28) still opens the menu and 273 steps
    // forward. At width 40 the right zone would start at 12, so x 13 to 27 lies in both zones and
    // must give "-1"; from 28 on just the right zone is left.
    const ZoneCase cases[] = {
        { 300, 0.0f, "-1" },    { 300, 27.0f, "-1" },  { 300, 28.0f, "menu" }, { 300, 150.0f, "menu" },
        { 300, 272.0f, "menu" }, { 300, 273.0f, "+1" }, { 300, 299.0f, "+1" },
        // Narrower than the two zones together: they overlap and the left one wins.
        { 40, 5.0f, "-1" },     { 40, 13.0f, "-1" },   { 40, 27.0f, "-1" },    { 40, 28.0f, "+1" },
        { 40, 39.0f, "+1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (pressDisplay (c.width, c.x), juce::String (c.expected)) << "width " << c.width << ", x " << c.x;
}

TEST (PresetDisplay, RightButtonActsLikeLeft)
{
    const auto right = juce::ModifierKeys::rightButtonModifier;
    EXPECT_EQ (pressDisplay (300, 10.0f, right), "-1");
    EXPECT_EQ (pressDisplay (300, 150.0f, right), "menu");
    EXPECT_EQ (pressDisplay (300, 290.0f, right), "+1");
}

TEST (PresetDisplay, MissingCallbacksDoNothingAndZonesDoNotFallThrough)
{
    kdvui::PresetDisplay display;
    display.setBounds (0, 0, 300, 30);

    // Neither callback is set yet, so one press in each zone passes simply by not calling an empty
    // std::function.
    for (const auto x : { 10.0f, 150.0f, 290.0f })
        display.mouseDown (mouseAt (display, { x, 15.0f }));

    // With onMenu set and onStep still empty, both arrow zones must swallow the press.
    int menus = 0;
    display.onMenu = [&] { ++menus; };
    display.mouseDown (mouseAt (display, { 10.0f, 15.0f }));
    display.mouseDown (mouseAt (display, { 290.0f, 15.0f }));
    EXPECT_EQ (menus, 0) << "an arrow press without onStep must not open the menu";

    // The reverse case: onStep is set and onMenu is empty again.
    display.onMenu = nullptr;
    int steps = 0;
    display.onStep = [&] (int) { ++steps; };
    display.mouseDown (mouseAt (display, { 150.0f, 15.0f }));
    EXPECT_EQ (steps, 0) << "a middle press without onMenu must not step";
}

//==============================================================================
// Records what the host would see: gestures and value changes, by parameter index.
struct HostLog : juce::AudioProcessorListener
{
    // The value arrives normalised to 0..1 whatever the parameter's own range, so index 2 of three
    // choices is logged as "1.00". JUCE calls this on the thread that changed the parameter; the
    // array has no lock, so a test that uses another thread must join it before touching the log.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.add ("value " + juce::String (index) + " " + juce::String (value, 2));
    }
    // Pure virtual in JUCE's listener, so it has to be defined; its notifications are left out of
    // the log to keep the expected strings exact.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + juce::String (index));
    }

    juce::StringArray events;
};

class SwitchTest : public ::testing::Test
{
protected:
    // Pumping here delivers messages left from building the processor, so they can't be mistaken
    // later for the effect of a click.
    void SetUp() override
    {
        processor.addListener (&host);
        pumpMessages();
    }
    // The host log is declared after the processor and so is destroyed first; detaching it here
    // keeps the processor from holding a dangling listener.
    void TearDown() override { processor.removeListener (&host); }

    // Which buttons are lit, e.g. "100".
    static juce::String litPattern (const kdvui::Switch& s)
    {
        juce::String pattern;

        for (auto* b : s.buttons)
            pattern << (b->getToggleState() ? "1" : "0");

        return pattern;
    }

    // The parameter in its own units, not normalised: it reads 2 for the third choice where the
    // host log shows 1.00.
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    TreeProcessor processor;
    HostLog host;
};

TEST_F (SwitchTest, ChoiceClickIsAHostGestureAndLightsOnlyAfterTheRefresh)
{
    kdvui::Switch colour (processor.apvts, "cp_color", { "CLEAN", "WARM", "TAPE" }, "Colour");
    colour.setBounds (0, 0, 300, 60);
    EXPECT_EQ (litPattern (colour), "100");

    // The parameter and the host log are checked before any message is pumped: the click changes
    // both at once, while the lit button waits for the refresh.
    click (*colour.buttons[2]);
    EXPECT_FLOAT_EQ (raw ("cp_color"), 2.0f);
    // 9 and 6 in these tests are parameter indices in the processor, so reordering its parameters
    // changes the expected strings.
    EXPECT_EQ (host.events.joinIntoString (", "), "begin 9, value 9 1.00, end 9");
    EXPECT_EQ (litPattern (colour), "100") << "a click must not light a button by itself";

    pumpMessages();
    EXPECT_EQ (litPattern (colour), "001");

    // The lit button again: the same value is sent as a gesture, nothing changes.
    host.events.clear();
    click (*colour.buttons[2]);
    pumpMessages();
    EXPECT_EQ (host.events.joinIntoString (", "), "begin 9, value 9 1.00, end 9");
    EXPECT_EQ (litPattern (colour), "001");

    click (*colour.buttons[1]);
    pumpMessages();
    EXPECT_FLOAT_EQ (raw ("cp_color"), 1.0f);
    EXPECT_EQ (litPattern (colour), "010");
}

TEST_F (SwitchTest, SingleButtonTogglesABoolParameter)
{
    // One label makes the switch a toggle for a bool parameter, rather than one button per choice
    // value.
    kdvui::Switch autoGain (processor.apvts, "cp_auto", { "AUTO" }, "Auto gain");
    autoGain.setBounds (0, 0, 100, 60);
    EXPECT_EQ (litPattern (autoGain), "1") << "auto make-up defaults to on";

    click (*autoGain.buttons[0]);
    EXPECT_FLOAT_EQ (raw ("cp_auto"), 0.0f);
    EXPECT_EQ (host.events.joinIntoString (", "), "begin 6, value 6 0.00, end 6");
    EXPECT_EQ (litPattern (autoGain), "1");
    pumpMessages();
    EXPECT_EQ (litPattern (autoGain), "0");

    click (*autoGain.buttons[0]);
    EXPECT_FLOAT_EQ (raw ("cp_auto"), 1.0f);
    pumpMessages();
    EXPECT_EQ (litPattern (autoGain), "1");
}

TEST_F (SwitchTest, LitButtonFollowsTheNearestWholeRawValue)
{
    kdvui::Switch colour (processor.apvts, "cp_color", { "CLEAN", "WARM", "TAPE" }, "Colour");
    kdvui::Switch autoGain (processor.apvts, "cp_auto", { "AUTO" }, "Auto gain");

    // For the choice, 1.5 rounds to 2 and lights the third button, 0.5 rounds up to 1, and results
    // outside 0 to 2 (2.6 becomes 3, or -1) light none. The single button differs at the tie: 0.5
    // leaves it dark, and it is lit for the cases above that.
    struct Case
    {
        float value;
        const char* colourLit;
        const char* autoLit;
    };

    // Raw values written behind the parameters' backs, then announced like any change.
    const Case cases[] = {
        { 1.5f, "001", "1" },  { 0.49f, "100", "0" }, { 0.5f, "010", "0" }, { 2.49f, "001", "1" },
        { 2.6f, "000", "1" },  { 3.0f, "000", "1" },  { -1.0f, "000", "0" }, { 1.0e9f, "000", "1" },
    };

    for (const auto& c : cases)
    {
        // Storing into the raw atomic notifies nobody, so parameterChanged is called by hand
        // below; without it the buttons would keep the pattern of the previous case.
        processor.apvts.getRawParameterValue ("cp_color")->store (c.value);
        processor.apvts.getRawParameterValue ("cp_auto")->store (c.value);
        colour.parameterChanged ("cp_color", c.value);
        autoGain.parameterChanged ("cp_auto", c.value);
        pumpMessages();

        EXPECT_EQ (litPattern (colour), juce::String (c.colourLit)) << "raw " << c.value;
        EXPECT_EQ (litPattern (autoGain), juce::String (c.autoLit)) << "raw " << c.value;
    }
}

TEST_F (SwitchTest, ChangeFromAnotherThreadReachesTheButtonsOnTheMessageThread)
{
    kdvui::Switch colour (processor.apvts, "cp_color", { "CLEAN", "WARM", "TAPE" }, "Colour");

    // Stands in for host automation: the change and its listener callbacks run on this thread, not
    // on the message thread.
    std::thread automation ([this]
    {
        auto* p = processor.apvts.getParameter ("cp_color");
        p->setValueNotifyingHost (p->convertTo0to1 (2.0f));
    });
    // After the join the parameter has surely changed, yet no message has been pumped here, so the
    // old pattern must still show.
    automation.join();

    EXPECT_EQ (litPattern (colour), "100") << "buttons are only touched on the message thread";
    // Waits for the pattern itself instead of pumping once, so the test doesn't depend on when the
    // posted refresh arrives.
    EXPECT_TRUE (pumpUntil ([&] { return litPattern (colour) == "001"; }));
}

TEST_F (SwitchTest, ButtonsSitInIntegerCellsBelowTheCaption)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> caption;
        std::vector<juce::Rectangle<int>> buttons;
    };

    // Cells are width / 3 in whole pixels, with a 2-pixel inset on both sides: 300 / 3 = 100 gives
    // x 2, 102, 202 and width 96. Vertically, 16 of caption and 2 of gap put the buttons at y 18.
    // At height 10 the caption shrinks to 10 and the gap vanishes, so they start at y 10.
    const Case cases[] = {
        { 300, 60, { 0, 0, 300, 16 }, { { 2, 18, 96, 26 }, { 102, 18, 96, 26 }, { 202, 18, 96, 26 } } },
        // The 2-pixel remainder stays empty at the right.
        { 302, 60, { 0, 0, 302, 16 }, { { 2, 18, 96, 26 }, { 102, 18, 96, 26 }, { 202, 18, 96, 26 } } },
        // Shorter than caption, gap and buttons: the buttons keep their height and are clipped.
        { 300, 30, { 0, 0, 300, 16 }, { { 2, 18, 96, 26 }, { 102, 18, 96, 26 }, { 202, 18, 96, 26 } } },
        { 300, 10, { 0, 0, 300, 10 }, { { 2, 10, 96, 26 }, { 102, 10, 96, 26 }, { 202, 10, 96, 26 } } },
    };

    kdvui::Switch colour (processor.apvts, "cp_color", { "CLEAN", "WARM", "TAPE" }, "Colour");

    for (const auto& c : cases)
    {
        colour.setBounds (0, 0, c.width, c.height);
        EXPECT_EQ (colour.caption.getBounds(), c.caption) << c.width << " x " << c.height;

        for (size_t i = 0; i < c.buttons.size(); ++i)
            EXPECT_EQ (colour.buttons[static_cast<int> (i)]->getBounds(), c.buttons[i])
                << c.width << " x " << c.height << ", button " << i;
    }

    kdvui::Switch autoGain (processor.apvts, "cp_auto", { "AUTO" }, "Auto gain");
    // One cell takes the full 81 pixels, so the button is 81 - 4 = 77 wide. Height 44 is the exact
    // fit: 16 + 2 + 26.
    autoGain.setBounds (0, 0, 81, 44);
    EXPECT_EQ (autoGain.buttons[0]->getBounds(), juce::Rectangle<int> (2, 18, 77, 26));
}

//==============================================================================
TEST (Knob, DoubleClickOnTheKnobResetsItsParameterToTheDefault)
{
    TreeProcessor processor;

    struct Case
    {
        const char* id;
        float moved;
        float defaultValue;
    };

    // The moved values lie far from the defaults, so a double-click that did nothing would fail.
    for (const auto& c : { Case { "cp_threshold", -40.0f, -18.0f }, Case { "cp_ratio", 12.0f, 3.0f },
                           Case { "cp_release", 900.0f, 150.0f } })
    {
        kdvui::Knob knob (processor.apvts, c.id, "Caption", kdvui::cream);
        knob.setBounds (0, 0, 100, 130);
        // getComponentAt skips invisible components, so without this the hit test below would find
        // nothing.
        knob.setVisible (true);

        auto* parameter = processor.apvts.getParameter (c.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.moved));
        // No messages are pumped: a change made on the message thread must reach the slider at
        // once. The assertion also proves the knob really left its default before the reset is
        // tried.
        ASSERT_NEAR (knob.slider.getValue(), c.moved, 1.0e-3) << c.id;

        // Through the hit test, as a real double-click would be routed.
        const auto centre = juce::Point<int> (50, 60);
        auto* target = knob.getComponentAt (centre);
        ASSERT_EQ (target, &knob.slider) << c.id;
        // Mouse events carry coordinates relative to their target, hence the conversion from knob
        // to slider space. The final 2 is the click count.
        target->mouseDoubleClick (mouseAt (*target, target->getLocalPoint (&knob, centre).toFloat(),
                                           juce::ModifierKeys::leftButtonModifier, 2));

        EXPECT_NEAR (processor.apvts.getRawParameterValue (c.id)->load(), c.defaultValue, 1.0e-4) << c.id;
    }
}

TEST (Knob, CaptionLetsClicksThroughToTheKnob)
{
    TreeProcessor processor;
    kdvui::Knob knob (processor.apvts, "cp_threshold", "Threshold", kdvui::cream);
    knob.setBounds (0, 0, 100, 130);
    knob.setVisible (true);

    ASSERT_EQ (knob.caption.getBounds(), juce::Rectangle<int> (0, 0, 100, 16));
    EXPECT_EQ (knob.caption.getText(), "THRESHOLD");

    // The points lie in the middle and near two corners of the 16-pixel caption strip. The hit
    // must be the Knob itself, which shows that the label covering the strip doesn't take the
    // mouse.
    for (const auto p : { juce::Point<int> (50, 8), juce::Point<int> (2, 2), juce::Point<int> (97, 15) })
        EXPECT_EQ (knob.getComponentAt (p), &knob) << p.toString();
}
} // namespace
