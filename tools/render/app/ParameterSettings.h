#pragma once

#include "report/UsedSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cp { class Processor; }

namespace render
{

/** The parameter with this ID ("cp_threshold", "threshold") or name ("Threshold",
    "side-chain hpf"), case-insensitive. Throws a usage error naming the near matches. */
juce::RangedAudioParameter& findParameter (cp::Processor& processor, const juce::String& key);

/** The plain value that `text` stands for, written the way the parameter shows its values:
    "-20", "-20 dB", "4:1", "150 ms", "0.2 s", "80 Hz", "Off", "Tape", "on".
    Throws a usage error that gives the range when the text is unreadable or out of range. */
float parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text);

/** Index of the factory preset with exactly this name; throws a usage error with near matches. */
int findPreset (const juce::String& name);

/** Applies the preset (when `presetName` is not empty), then each "ID=VALUE" on top.
    Returns a short description of what was set, e.g. "Vocal: upfront; Threshold -30.0 dB". */
juce::String applySettings (cp::Processor& processor, const juce::String& presetName, const juce::StringArray& assignments);

/** The parameter's range in its own texts, e.g. "-48.0 dB to 0.0 dB" or "Clean, Warm, Tape". */
juce::String rangeText (const juce::RangedAudioParameter& parameter);

/** Every parameter's ID, in the processor's order. */
std::vector<juce::RangedAudioParameter*> allParameters (cp::Processor& processor);

/** The parameter's current value as a script reads it (see ParameterValue). */
ParameterValue currentValue (const juce::RangedAudioParameter& parameter);

/** What the processor is set to, and the preset it started from. */
UsedSettings usedSettings (cp::Processor& processor, const juce::String& presetName);

/** A note for a bare percentage of 1 or less among the assignments ("mix=0.5"): it sets that
    many percent, where a fraction of the whole was likely meant. Empty when none is. The
    assignments have been applied already (applySettings). */
juce::String percentNote (cp::Processor& processor, const juce::StringArray& assignments);

} // namespace render
