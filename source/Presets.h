#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace cp
{

/** A factory preset: every parameter's plain value, in Processor::paramIds() order. */
struct Preset
{
    const char* category;
    const char* name;
    float values[11];
};

/** The factory presets, in menu order; built once, shared by every instance. */
const std::vector<Preset>& presets();

/** Index in presets() of the preset with exactly this name, or -1 if there is none. */
int presetIndex (const juce::String& name);

} // namespace cp
