#pragma once

#include <juce_core/juce_core.h>

#include <variant>
#include <vector>

namespace render
{

/** A parameter's value as a script reads it: a number in the parameter's own unit (dB, the
    ratio's first number, ms, %, Hz), a choice's name, or on/off as true/false. */
struct ParameterValue
{
    juce::String id;                               // "cp_threshold"
    std::variant<double, juce::String, bool> value;
};

/** The settings a render used: the preset it started from (empty for none) and every
    parameter's value after the preset and each --set. */
struct UsedSettings
{
    juce::String preset;
    std::vector<ParameterValue> parameters;
};

} // namespace render
