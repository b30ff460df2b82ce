/*
 * Pins down what a host, a saved state and a user see of the processor without running audio:
 * parameter ids and order, displayed texts, travel, steps, and the fixed answers about programs,
 * MIDI and channel layouts. Each test builds its own processor, so changed values do not carry
 * over. Expected values are written in plain units such as dB or ms, while JUCE parameters work in
 * 0 to 1, so the checks convert between the two.
 */
#include "ProcessorFixture.h"

using kdvtest::plainValue;
using kdvtest::setParam;

namespace
{
struct TextCase { const char* id; float value; const char* text; };

// Formats a value without setting the parameter, so the cases do not affect each other. The plain
// value is converted first because getText expects the 0 to 1 form; 64 is the longest text
// allowed.
juce::String textFor (cp::Processor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter (id);
    return param->getText (param->convertTo0to1 (value), 64);
}
}

// Saved states find parameters by id, so a renamed id loses its stored value. The list from
// paramIds() must also match the processor's own parameters, position by position.
TEST (Parameters, IdsAreFixedAndOrdered)
{
    const auto& ids = cp::Processor::paramIds();
    ASSERT_EQ (ids.size(), 11);
    EXPECT_EQ (ids[0], "cp_threshold");
    EXPECT_EQ (ids[6], "cp_auto");
    EXPECT_EQ (ids[9], "cp_color");
    EXPECT_EQ (ids[10], "cp_output");

    cp::Processor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 11);
    for (int i = 0; i < ids.size(); ++i)
    {
        // The base parameter class has no id, hence the cast; a parameter of another kind gives
        // null and ends the test.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), ids[i]);
        EXPECT_EQ (withId->getVersionHint(), 1);
    }
}

TEST (Parameters, DefaultTextsAndValueTexts)
{
    cp::Processor p;
    const TextCase defaults[] = {
        { "cp_threshold", -18.0f, "-18.0 dB" }, { "cp_ratio", 3.0f, "3.0:1" },   { "cp_attack", 10.0f, "10 ms" },
        { "cp_release", 150.0f, "150 ms" },     { "cp_knee", 6.0f, "6.0 dB" },    { "cp_makeup", 0.0f, "0.0 dB" },
        { "cp_mix", 100.0f, "100 %" },          { "cp_sidechain", 0.0f, "Off" },  { "cp_output", 0.0f, "0.0 dB" },
    };
    for (const auto& c : defaults)
    {
        SCOPED_TRACE (c.id);
        auto* param = p.apvts.getParameter (c.id);
        EXPECT_EQ (param->getCurrentValueAsText(), c.text);
        // Checked apart from the text, which is rounded and could hide a slightly different
        // default.
        EXPECT_FLOAT_EQ (plainValue (p, c.id), c.value);
    }
    EXPECT_EQ (p.apvts.getParameter ("cp_color")->getCurrentValueAsText(), "Clean");
    EXPECT_EQ (p.apvts.getParameter ("cp_auto")->getCurrentValueAsText(), "On");

    // Cases sit on both sides of the format changes: attack shows a decimal at 9.9 but none at 10,
    // and the sidechain reads "Off" at 19 and a frequency from 20.
    const TextCase texts[] = {
        { "cp_attack", 9.9f, "9.9 ms" },        { "cp_attack", 1.0f, "1.0 ms" },      { "cp_attack", 10.0f, "10 ms" },
        { "cp_release", 1500.0f, "1500 ms" },   { "cp_sidechain", 19.0f, "Off" },     { "cp_sidechain", 20.0f, "20 Hz" },
        { "cp_sidechain", 300.0f, "300 Hz" },   { "cp_ratio", 20.0f, "20.0:1" },      { "cp_threshold", -48.0f, "-48.0 dB" },
        { "cp_output", -12.0f, "-12.0 dB" },    { "cp_mix", 0.0f, "0 %" },            { "cp_knee", 18.0f, "18.0 dB" },
    };
    for (const auto& c : texts)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        EXPECT_EQ (textFor (p, c.id, c.value), c.text);
    }
}

TEST (Parameters, SkewPutsMidTravelWhereTheEarMeetsIt)
{
    cp::Processor p;
    struct MidCase { const char* id; float centre; float tolerance; };
    const MidCase cases[] = {
        { "cp_ratio", 4.0f, 0.1f }, { "cp_attack", 15.0f, 0.1f }, { "cp_release", 250.0f, 1.0f },
        { "cp_threshold", -24.0f, 0.05f }, { "cp_output", 0.0f, 0.05f }, { "cp_mix", 50.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.apvts.getParameter (c.id));
        // JUCE snaps the converted value to the parameter's step, so the midpoint may land
        // slightly beside the centre.
        EXPECT_NEAR (param->convertFrom0to1 (0.5f), c.centre, c.tolerance);
    }
}

TEST (Parameters, ValuesSnapToTheirInterval)
{
    cp::Processor p;
    struct SnapCase { const char* id; float set; float expected; };
    // Values go to the nearest step, not downwards: 2.46 becomes 2.5 and 49.6 becomes 50, while
    // 123.4 falls to 123.
    const SnapCase cases[] = {
        { "cp_threshold", -20.04f, -20.0f }, { "cp_ratio", 2.46f, 2.5f },   { "cp_attack", 3.33f, 3.3f },
        { "cp_release", 123.4f, 123.0f },    { "cp_knee", 4.26f, 4.3f },    { "cp_makeup", 6.06f, 6.1f },
        { "cp_mix", 49.6f, 50.0f },          { "cp_sidechain", 80.4f, 80.0f }, { "cp_output", -3.14f, -3.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        setParam (p, c.id, c.set);
        // The tolerance absorbs float error from the trip through 0 to 1, yet is far smaller than
        // a step, so a neighbouring step still fails.
        EXPECT_NEAR (plainValue (p, c.id), c.expected, 1.0e-4f);
    }
}

TEST (ProcessorShell, AnswersTheHostWithFixedValues)
{
    cp::Processor p;
    EXPECT_EQ (p.getName(), "KDV Compressor");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Indices outside the single program get the same name as index 0.
    EXPECT_EQ (p.getProgramName (-1), "Default");
    EXPECT_EQ (p.getProgramName (100), "Default");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.presetName(), "Init");

    // Moved off its default of -18 so that a program change that reloaded defaults would show.
    setParam (p, "cp_threshold", -30.0f);
    p.setCurrentProgram (5);
    p.changeProgramName (0, "Mine");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_FLOAT_EQ (plainValue (p, "cp_threshold"), -30.0f);
}

TEST (ProcessorShell, AcceptsMatchingMonoOrStereoOnly)
{
    cp::Processor p;
    using Set = juce::AudioChannelSet;
    // Builds one bus each way, since JUCE refuses a layout whose bus counts differ from the
    // processor's before looking at the channels.
    auto layout = [] (const Set& in, const Set& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    // Input and output match here, which shows that matching alone is not enough.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}
