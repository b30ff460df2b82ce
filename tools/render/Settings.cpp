/*
 * Turns the names and values typed on the command line into parameter changes, and lists what can
 * be typed. applySettings() loads the preset, then takes each assignment through findParameter(),
 * which finds the parameter, parseParameterValue(), which turns the text into a plain value in the
 * parameter's own units, and setPlain(), which applies it. Text that cannot be matched or read
 * ends in a usage error. Plain values are converted to JUCE's 0 to 1 scale only when handed to a
 * parameter.
 */
#include "Settings.h"

#include "NearMatch.h"
#include "Presets.h"
#include "Processor.h"
#include "RenderError.h"

#include <cmath>
#include <cstdlib>

namespace render
{
namespace
{
    juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }

    juce::String label (const juce::RangedAudioParameter& p)
    {
        return p.getName (64) + " (" + p.getParameterID() + ")";
    }

    // Keeps the order of paramIds(). An ID the processor has no parameter for is left out, so
    // callers need no null check.
    std::vector<juce::RangedAudioParameter*> allParameters (cp::Processor& processor)
    {
        std::vector<juce::RangedAudioParameter*> list;

        for (const auto& id : cp::Processor::paramIds())
            if (auto* p = processor.apvts.getParameter (id))
                list.push_back (p);

        return list;
    }

    juce::String textAt (const juce::RangedAudioParameter& p, float plain)
    {
        return p.getText (p.convertTo0to1 (plain), 0);
    }

    bool startsLikeNumber (const juce::String& text)
    {
        const auto t = text.trimStart();
        return t.isNotEmpty() && (juce::CharacterFunctions::isDigit (t[0]) || t[0] == '-' || t[0] == '+' || t[0] == '.');
    }

    // The unit the parameter prints after its number: "dB", ":1", "ms", "%" or "Hz".
    juce::String unitOf (const juce::RangedAudioParameter& p)
    {
        // Taken from the end of the range, since the start may print as a word with no unit.
        // "20.0:1" loses its leading digits and point, which leaves ":1".
        const auto text = textAt (p, p.getNormalisableRange().end);
        return text.trimCharactersAtStart ("0123456789+-.").removeCharacters (" ");
    }

    // Reads a leading decimal number; `rest` receives what follows it. False if there is none.
    bool readNumber (const juce::String& text, double& value, juce::String& rest)
    {
        const auto utf8 = text.trim().toStdString();
        const char* start = utf8.c_str();
        char* end = nullptr;
        value = std::strtod (start, &end);

        // strtod also takes "inf", "nan" and hex floats; a setting is a plain decimal number.
        if (end == start || ! std::isfinite (value) || juce::String (start).containsIgnoreCase ("x"))
            return false;

        rest = juce::String (end).removeCharacters (" ");
        return true;
    }

    [[noreturn]] void badValue (const juce::RangedAudioParameter& p, const juce::String& text, const juce::String& why)
    {
        failUsage ((p.getName (64) + ": " + quoted (text) + " " + why + "; the range is " + rangeText (p)).toStdString());
    }

    float parseBool (const juce::RangedAudioParameter& p, const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();

        if (t == "on" || t == "true" || t == "yes" || t == "1")
            return 1.0f;

        if (t == "off" || t == "false" || t == "no" || t == "0")
            return 0.0f;

        failUsage ((p.getName (64) + ": " + quoted (text) + " is neither on nor off").toStdString());
    }

    float parseChoice (const juce::AudioParameterChoice& p, const juce::String& text)
    {
        const auto t = text.trim();

        // Names are tried before indexes, so a choice whose name is itself a number is found by
        // that name.
        for (int i = 0; i < p.choices.size(); ++i)
            if (t.equalsIgnoreCase (p.choices[i]))
                return (float) i;

        // Digits alone count as an index from 0: with three choices, "2" picks the last and "3" is
        // refused.
        if (t.containsOnly ("0123456789") && t.isNotEmpty() && t.getIntValue() < p.choices.size())
            return (float) t.getIntValue();

        const auto hint = suggestionText (nearMatches (t, p.choices), "choose one of " + p.choices.joinIntoString (", "));
        failUsage ((p.getName (64) + ": " + quoted (text) + " is not one of " + p.choices.joinIntoString (", ")
                    + "; " + hint).toStdString());
    }

    float parseNumber (const juce::RangedAudioParameter& p, const juce::String& text)
    {
        const auto range = p.getNormalisableRange();

        // Words the parameter itself shows at an end of its range, e.g. "Off" for the side-chain filter.
        for (const auto end : { range.start, range.end })
        {
            const auto word = textAt (p, end);
            if (! startsLikeNumber (word) && text.trim().equalsIgnoreCase (word))
                return end;
        }

        double number = 0.0;
        juce::String unit;

        if (! readNumber (text, number, unit))
            badValue (p, text, "is not a number");

        const auto expected = unitOf (p);

        // No unit means the parameter's own. Seconds and kilohertz are scaled: "0.1 s" becomes 100
        // for a parameter in ms.
        if (unit.isNotEmpty() && ! unit.equalsIgnoreCase (expected))
        {
            if (expected == "ms" && unit.equalsIgnoreCase ("s"))
                number *= 1000.0;
            else if (expected == "Hz" && unit.equalsIgnoreCase ("kHz"))
                number *= 1000.0;
            else
                badValue (p, text, "has the wrong unit (" + p.getName (64) + " is in " + expected + ")");
        }

        // The range ends are floats and the typed number is a double, so an exact end can fall
        // just outside: 0.1f is slightly above 0.1. For -60 to 0 the margin is 0.006, so -60.005
        // is accepted and clamped to -60, while -60.01 is refused.
        const double tolerance = 1.0e-4 * (double) (range.end - range.start);

        if (number < (double) range.start - tolerance || number > (double) range.end + tolerance)
            badValue (p, text, "is out of range");

        return juce::jlimit (range.start, range.end, (float) number);
    }

    // The gesture calls must stay paired around the change, as hosts and listeners expect.
    void setPlain (juce::RangedAudioParameter& p, float plain)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
        p.endChangeGesture();
    }
}

juce::RangedAudioParameter& findParameter (cp::Processor& processor, const juce::String& key)
{
    const auto params = allParameters (processor);
    const auto wanted = normaliseKey (key);

    // Exact matches are tried on the whole list before loose ones, so a loose match on an earlier
    // parameter cannot hide an exact one further down.
    for (auto* p : params)
        if (key.trim().equalsIgnoreCase (p->getParameterID()) || key.trim().equalsIgnoreCase (p->getName (64)))
            return *p;

    // Looser: spacing and punctuation ignored, and the "cp_" prefix optional ("makeup", "sidechain hpf").
    for (auto* p : params)
    {
        const auto id = p->getParameterID();
        // Without the check for an empty key, a key of punctuation alone could equal the empty
        // text that an ID with no underscore leaves here.
        if (wanted.isNotEmpty() && (wanted == normaliseKey (p->getName (64)) || wanted == normaliseKey (id)
                                    || wanted == normaliseKey (id.fromFirstOccurrenceOf ("_", false, false))))
            return *p;
    }

    juce::StringArray keys;
    for (auto* p : params)
    {
        keys.add (p->getName (64));
        keys.add (p->getParameterID().fromFirstOccurrenceOf ("_", false, false));
    }

    // Matches come back as text, so they are traced to their parameters again; one found by both
    // name and ID is listed once.
    juce::StringArray labels;
    for (const auto& match : nearMatches (key, keys))
        for (auto* p : params)
            if (match == p->getName (64) || match == p->getParameterID().fromFirstOccurrenceOf ("_", false, false))
                labels.addIfNotAlreadyThere (label (*p));

    failUsage (("unknown parameter " + quoted (key) + "; "
                + suggestionText (labels, "see --list-params")).toStdString());
}

// The result is a plain value: 1 or 0 for a switch, an index for a choice. Both types are also
// ranged parameters, so they have to be tested before the numeric reading.
float parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return parseBool (parameter, text);

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return parseChoice (*choice, text);

    return parseNumber (parameter, text);
}

int findPreset (const juce::String& name)
{
    if (const auto index = cp::presetIndex (name); index >= 0)
        return index;

    const auto& list = cp::presets();
    juce::StringArray names;

    for (const auto& preset : list)
        names.add (preset.name);

    juce::StringArray matches;

    // A category name is a common slip: offer that category's presets.
    for (const auto& preset : list)
        if (normaliseKey (name) == normaliseKey (preset.category))
            matches.add (quoted (preset.name));

    if (matches.isEmpty())
        for (const auto& n : nearMatches (name, names))
            matches.add (quoted (n));

    failUsage (("unknown preset " + quoted (name) + "; "
                + suggestionText (matches, "see --list-presets")).toStdString());
}

// The preset goes first so that assignments change it rather than being overwritten by it. They
// are applied one by one: a later one for the same parameter wins, and an error leaves those
// before it in place.
juce::String applySettings (cp::Processor& processor, const juce::String& presetName, const juce::StringArray& assignments)
{
    juce::StringArray described;

    if (presetName.isNotEmpty())
    {
        processor.loadPreset (findPreset (presetName));
        described.add ("preset " + quoted (presetName));
    }

    for (const auto& assignment : assignments)
    {
        if (! assignment.containsChar ('='))
            failUsage (("--set expects ID=VALUE, e.g. --set threshold=-20 (got " + quoted (assignment) + ")").toStdString());

        // Split at the first "=", so "threshold=-20" gives the key "threshold" and the text "-20".
        auto& parameter = findParameter (processor, assignment.upToFirstOccurrenceOf ("=", false, false).trim());
        const auto value = parseParameterValue (parameter, assignment.fromFirstOccurrenceOf ("=", false, false));
        setPlain (parameter, value);
        // Read back from the parameter, so the report shows the value it now holds.
        described.add (parameter.getName (64) + " " + parameter.getCurrentValueAsText());
    }

    return described.isEmpty() ? juce::String ("defaults (preset \"Init\")") : described.joinIntoString ("; ");
}

juce::String rangeText (const juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return choice->choices.joinIntoString (", ");

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "on, off";

    const auto range = parameter.getNormalisableRange();
    auto from = textAt (parameter, range.start);

    // A start that prints as a word gets its number put before it, so the user sees both forms
    // that parseNumber() accepts.
    if (! startsLikeNumber (from))
        from = juce::String (range.start) + " (" + from + ")";

    return from + " to " + textAt (parameter, range.end);
}

juce::String presetListText()
{
    juce::String text;
    juce::String category;

    for (const auto& preset : cp::presets())
    {
        // A heading is printed at each change of category, so presets of one category must stand
        // together in the list or its heading comes up again.
        if (category != preset.category)
        {
            category = preset.category;
            text << category << "\n";
        }

        text << "  " << preset.name << "\n";
    }

    return text;
}

juce::String parameterListText (cp::Processor& processor)
{
    const auto params = allParameters (processor);
    juce::String text = juce::String ("ID").paddedRight (' ', 15) + juce::String ("Name").paddedRight (' ', 17)
                      + juce::String ("Range").paddedRight (' ', 22) + "Default\n";

    // The widths repeat those of the header line. Padding does not cut: a longer text pushes the
    // rest of its row to the right.
    for (auto* p : params)
        text << p->getParameterID().paddedRight (' ', 15) << p->getName (64).paddedRight (' ', 17)
             << rangeText (*p).paddedRight (' ', 22) << p->getText (p->getDefaultValue(), 0) << "\n";

    return text;
}

} // namespace render
