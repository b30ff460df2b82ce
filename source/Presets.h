#pragma once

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

} // namespace cp
