#pragma once

#include <juce_core/juce_core.h>

namespace cp { class Processor; }

namespace render
{

/** --list-presets: the factory presets grouped under their categories. */
juce::String presetListText();

/** --list-presets --json: one line per preset, in menu order: category, name and every
    parameter's value (as the render's JSON gives settings). */
juce::String presetListJson();

/** --list-params: ID, name, range and default of every parameter, one a line; with
    `showValues`, a column of the processor's values as well (a preset's, with --preset). */
juce::String parameterListText (cp::Processor& processor, bool showValues);

/** --list-params --json: one line per parameter: id, name, type ("number", "choice" or
    "switch"), a number's unit, min, max and step, a choice's choices, the default, and with
    `showValues` the processor's value. */
juce::String parameterListJson (cp::Processor& processor, bool showValues);

} // namespace render
