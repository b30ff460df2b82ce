#include "Processor.h"
#include "TypedValues.h"

namespace cp
{
namespace
{
    using TextFunction = std::function<juce::String (float, int)>;

    juce::String dbText (float value, int)      { return juce::String (value, 1) + " dB"; }
    juce::String ratioText (float value, int)   { return juce::String (value, 1) + ":1"; }
    juce::String percentText (float value, int) { return juce::String (juce::roundToInt (value)) + " %"; }

    juce::String msText (float value, int)
    {
        return value < 10.0f ? juce::String (value, 1) + " ms"
                             : juce::String (juce::roundToInt (value)) + " ms";
    }

    juce::String hpfText (float value, int)
    {
        return value < 20.0f ? juce::String ("Off")
                             : juce::String (juce::roundToInt (value)) + " Hz";
    }

    // A host's typed text, read in the units the parameter shows. Text that cannot be read
    // leaves the value as it is (a host needs some value back); a number beyond the range
    // takes the nearer end.
    float valueForText (const juce::RangedAudioParameter& p, const juce::String& text)
    {
        const auto typed = readTypedValue (p, text);
        return typed.isReadable() ? p.convertTo0to1 (typed.plain) : p.getValue();
    }

    class FloatParameter final : public juce::AudioParameterFloat
    {
    public:
        using juce::AudioParameterFloat::AudioParameterFloat;

    private:
        float getValueForText (const juce::String& text) const override { return valueForText (*this, text); }
    };

    class ChoiceParameter final : public juce::AudioParameterChoice
    {
    public:
        using juce::AudioParameterChoice::AudioParameterChoice;

    private:
        float getValueForText (const juce::String& text) const override { return valueForText (*this, text); }
    };

    // An on/off switch whose value is exactly 0 or 1 whatever a host sends (0.958, 0.505): the
    // saved state can hold only on or off, and the parameter tree skips a restore that does not
    // change the on/off value, so a raw in-between value would outlive the restore.
    class SwitchParameter final : public juce::AudioParameterBool
    {
    public:
        using juce::AudioParameterBool::AudioParameterBool;

    private:
        float getValue() const override { return get() ? 1.0f : 0.0f; }
        float getValueForText (const juce::String& text) const override { return valueForText (*this, text); }
    };
}

const juce::StringArray& Processor::paramIds()
{
    static const juce::StringArray ids { "cp_threshold", "cp_ratio", "cp_attack", "cp_release",
                                         "cp_knee", "cp_makeup", "cp_auto", "cp_mix",
                                         "cp_sidechain", "cp_color", "cp_output" };
    return ids;
}

juce::AudioProcessorValueTreeState::ParameterLayout Processor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout params;

    auto addFloat = [&params] (const juce::String& id, const juce::String& name,
                               juce::NormalisableRange<float> range, float defaultValue,
                               TextFunction toText)
    {
        params.add (std::make_unique<FloatParameter> (
            juce::ParameterID { id, 1 }, name, range, defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (toText))));
    };

    // The skew factors put mid-travel at 4:1, 15 ms and 250 ms:
    // ln 0.5 / ln ((centre - start) / (end - start)), rounded to float.
    addFloat ("cp_threshold", "Threshold",      { -48.0f,    0.0f, 0.1f, 1.0f },        -18.0f, dbText);
    addFloat ("cp_ratio",     "Ratio",          {   1.0f,   20.0f, 0.1f, 0.37552127f },   3.0f, ratioText);
    addFloat ("cp_attack",    "Attack",         {   1.0f,  100.0f, 0.1f, 0.3543584f },   10.0f, msText);
    addFloat ("cp_release",   "Release",        {  20.0f, 1500.0f, 1.0f, 0.37231588f }, 150.0f, msText);
    addFloat ("cp_knee",      "Knee",           {   0.0f,   18.0f, 0.1f, 1.0f },          6.0f, dbText);
    addFloat ("cp_makeup",    "Make-up",        {   0.0f,   24.0f, 0.1f, 1.0f },          0.0f, dbText);
    params.add (std::make_unique<SwitchParameter> (juce::ParameterID { "cp_auto", 1 }, "Auto make-up", true));
    addFloat ("cp_mix",       "Mix",            {   0.0f,  100.0f, 1.0f, 1.0f },        100.0f, percentText);
    addFloat ("cp_sidechain", "Side-chain HPF", {   0.0f,  300.0f, 1.0f, 1.0f },          0.0f, hpfText);
    params.add (std::make_unique<ChoiceParameter> (juce::ParameterID { "cp_color", 1 }, "Colour",
                                                   juce::StringArray { "Clean", "Warm", "Tape" }, 0));
    addFloat ("cp_output",    "Output",         { -12.0f,   12.0f, 0.1f, 1.0f },          0.0f, dbText);

    return params;
}

} // namespace cp
