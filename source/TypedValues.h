#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace cp
{

/** What a typed value reads as, for one parameter: the host's text entry and kdv-render's
    --set share this reading. */
struct TypedValue
{
    enum class Problem
    {
        none,
        notANumber,   // no number where one was expected
        wrongUnit,    // a number followed by a unit the parameter does not use
        outOfRange,   // readable, but outside the range (plain holds it limited to the range)
        notOnOff,     // a switch given something other than on/off
        notAChoice    // a choice given something other than one of its names
    };

    Problem problem = Problem::none;
    float plain = 0.0f; // in the parameter's own unit: dB, ratio, ms, %, Hz, choice index, 0/1

    bool isReadable() const noexcept { return problem == Problem::none || problem == Problem::outOfRange; }
};

/** Reads `text` the way the parameter shows its values, plus the usual variants: "-20",
    "-20 dB", "+3 dB", "4:1", "4", "5 ms", "0.2 s", "1.5s", "80 Hz", "0.1 kHz", "Off", "50 %",
    "50%"; a choice's names in any case (or its index); on/off, yes/no, true/false or 1/0 for
    a switch. A minus may be the typeset one (U+2212, "−20"), and the threshold, a level
    against full scale, may be given in dBFS ("-20dBFS"). */
TypedValue readTypedValue (const juce::RangedAudioParameter& parameter, const juce::String& text);

/** A level typed as a number, alone or followed by `unit` in any case, with blanks or without:
    "-16", "−16" (U+2212), "-16 LUFS", "-16lufs"; read as readTypedValue reads numbers.
    Nothing for any other text. */
std::optional<double> readLevel (const juce::String& text, const juce::String& unit);

/** The parameter's text for a value in its own unit, as the host shows it. */
juce::String valueText (const juce::RangedAudioParameter& parameter, float plain);

/** The unit the parameter prints after its number: "dB", ":1", "ms", "%" or "Hz". */
juce::String unitText (const juce::RangedAudioParameter& parameter);

/** True when the text begins with a number (a sign, a digit or a decimal point). */
bool startsLikeNumber (const juce::String& text);

} // namespace cp
