/*
 * Checks the preset table and its loading through a real processor. Each preset holds eleven
 * values in the order of paramIds(), so a test can read all parameters back and compare them with
 * the table index by index. Loading is judged by the resulting values, by the name kept in the
 * state tree, and by the order of events a host sees. Indices and names outside the table must
 * have no effect.
 */
#include "Presets.h"
#include "ProcessorFixture.h"

#include <set>

using kdvtest::plainValue;
using kdvtest::setParam;

namespace
{
// Values come back in paramIds() order, which is what lets them be compared with a preset's values
// array position by position.
std::vector<float> allValues (const cp::Processor& p)
{
    std::vector<float> v;
    for (const auto& id : cp::Processor::paramIds())
        v.push_back (plainValue (p, id));
    return v;
}

// Records the host gestures and checks that the name is written only after every parameter.
struct GestureRecorder : juce::AudioProcessorListener, juce::ValueTree::Listener
{
    // Registers itself on the processor and its state tree, so it must be destroyed before the
    // processor; declaring it after the processor in a test ensures that.
    explicit GestureRecorder (cp::Processor& proc) : p (proc)
    {
        p.addListener (this);
        p.apvts.state.addListener (this);
    }
    ~GestureRecorder() override
    {
        p.apvts.state.removeListener (this);
        p.removeListener (this);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("b" + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override   { events.add ("e" + juce::String (index)); }
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        // A tree's listeners also hear property changes in its children, so the comparison with
        // the root keeps those out of the log.
        if (tree == p.apvts.state && property.toString() == "preset")
            events.add ("name");
    }

    cp::Processor& p;
    juce::StringArray events;
};
}

TEST (Presets, TableIsWellFormed)
{
    const auto& list = cp::presets();
    // Fatal on failure, because list[9] and list[20] are indexed further down.
    ASSERT_EQ (list.size(), 21u);

    std::set<juce::String> names, closedCategories;
    juce::String category;
    for (const auto& preset : list)
    {
        EXPECT_TRUE (names.insert (preset.name).second) << "duplicate " << preset.name;
        if (category != preset.category)
        {
            EXPECT_TRUE (closedCategories.insert (category).second) << "category split: " << preset.category;
            category = preset.category;
        }
        EXPECT_EQ (preset.values[5], 0.0f) << preset.name;  // make-up
        EXPECT_EQ (preset.values[10], 0.0f) << preset.name; // output
    }
    EXPECT_EQ (juce::String (list[9].name), "Kick: punch");
    EXPECT_EQ (juce::String (list[20].name), "Lead synth: forward");
}

TEST (Presets, InitHoldsTheDefaultsAndOnlyPeakCatcherSwitchesAutoOff)
{
    cp::Processor p;
    EXPECT_EQ (allValues (p), std::vector<float> (std::begin (cp::presets()[0].values), std::end (cp::presets()[0].values)));

    for (size_t i = 0; i < cp::presets().size(); ++i)
        EXPECT_EQ (cp::presets()[i].values[6], i == 2 ? 0.0f : 1.0f) << cp::presets()[i].name;
}

TEST (Presets, LoadingSetsEveryParameterThenTheName)
{
    cp::Processor p;
    // Every preset stores 0 for make-up and output, so both start away from 0 here: a load that
    // skipped them would show.
    setParam (p, "cp_makeup", 9.0f);
    setParam (p, "cp_output", -6.0f);

    for (int i = 0; i < (int) cp::presets().size(); ++i)
    {
        const auto& preset = cp::presets()[(size_t) i];
        SCOPED_TRACE (preset.name);
        p.loadPreset (i);
        EXPECT_EQ (p.presetName(), preset.name);
        const auto values = allValues (p);
        for (size_t k = 0; k < values.size(); ++k)
            EXPECT_NEAR (values[k], preset.values[k], 1.0e-4f) << cp::Processor::paramIds()[(int) k];
    }

    // Created after the loop, so it logs one load only. The loop ended on preset 20, so preset 7
    // brings a new name; a ValueTree reports no change when the same value is set again.
    GestureRecorder recorder (p);
    p.loadPreset (7);
    juce::StringArray expected;
    // Builds "b0 e0 b1 e1 ... b10 e10 name": each gesture closes before the next one opens, and
    // the name comes last.
    for (int i = 0; i < 11; ++i)
        expected.addArray ({ "b" + juce::String (i), "e" + juce::String (i) });
    expected.add ("name");
    EXPECT_EQ (recorder.events.joinIntoString (" "), expected.joinIntoString (" "));
}

TEST (Presets, OutOfRangeIndicesChangeNothing)
{
    cp::Processor p;
    p.loadPreset (5);
    setParam (p, "cp_threshold", -12.0f);
    const auto before = allValues (p);

    // Valid indices run from 0 to 20, so -1 and 21 sit just outside either end.
    for (const int index : { -1, 21, 1000, std::numeric_limits<int>::min() })
    {
        p.loadPreset (index);
        EXPECT_EQ (allValues (p), before);
        // A later parameter edit never marks the preset as modified either.
        EXPECT_EQ (p.presetName(), "Vocal: parallel air");
    }
}

TEST (Presets, ColourChoicesMapToThreeNormalisedPositions)
{
    cp::Processor p;
    auto* colour = p.apvts.getParameter ("cp_color");
    // Three choices spread evenly over 0 to 1: index / (3 - 1) gives 0, 0.5 and 1.
    EXPECT_FLOAT_EQ (colour->convertTo0to1 (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (colour->convertTo0to1 (1.0f), 0.5f);
    EXPECT_FLOAT_EQ (colour->convertTo0to1 (2.0f), 1.0f);
    p.loadPreset (7);
    EXPECT_EQ (colour->getCurrentValueAsText(), "Tape");
    EXPECT_EQ (p.getNumPrograms(), 1);
}

TEST (Presets, IndexByExactNameOnly)
{
    const auto& list = cp::presets();
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ (cp::presetIndex (list[i].name), (int) i) << list[i].name;

    // Near misses in case, trailing space and punctuation must all give -1, an index that
    // loadPreset ignores.
    for (const auto* name : { "", "init", "Vocal: gentle ", "Vocal gentle", "Drums" })
        EXPECT_EQ (cp::presetIndex (name), -1) << name;
}
