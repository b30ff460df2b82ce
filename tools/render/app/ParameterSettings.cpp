/*
 * Turns preset names and "ID=VALUE" texts into values on the processor, and reads those values
 * back for reports. applySettings drives the writing: it loads the preset, then finds, reads and
 * sets each assignment in order, so a later one wins over an earlier one for the same parameter. A
 * name or value that cannot be matched ends in a usage error, with near matches where there are
 * some. allParameters gives the lookups and the reports the same parameters in the same order.
 */
#include "app/ParameterSettings.h"

#include "app/NearMatch.h"
#include "errors/RenderError.h"
#include "Presets.h"
#include "Processor.h"
#include "TypedValues.h"

namespace render
{
namespace
{
    juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }

    juce::String label (const juce::RangedAudioParameter& p)
    {
        return p.getName (64) + " (" + p.getParameterID() + ")";
    }

    [[noreturn]] void badValue (const juce::RangedAudioParameter& p, const juce::String& text, const juce::String& why)
    {
        failUsage ((p.getName (64) + ": " + quoted (text) + " " + why + "; the range is " + rangeText (p)).toStdString());
    }

    void setPlain (juce::RangedAudioParameter& p, float plain)
    {
        // JUCE expects a change that notifies the host to sit between a begin and an end of a
        // gesture. setValueNotifyingHost takes a value from 0 to 1, hence the conversion.
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
        p.endChangeGesture();
    }
}

juce::RangedAudioParameter& findParameter (cp::Processor& processor, const juce::String& key)
{
    const auto params = allParameters (processor);
    const auto wanted = normaliseKey (key);

    // Exact IDs and names are tried over all parameters first, so a loose match on an earlier
    // parameter cannot win over an exact one further on.
    for (auto* p : params)
        if (key.trim().equalsIgnoreCase (p->getParameterID()) || key.trim().equalsIgnoreCase (p->getName (64)))
            return *p;

    // Looser: spacing and punctuation ignored, and the "cp_" prefix optional ("makeup", "sidechain hpf").
    for (auto* p : params)
    {
        const auto id = p->getParameterID();
        // The check for an empty key matters: a key of punctuation alone normalises to nothing,
        // and would equal the empty remainder of an ID that has no underscore.
        if (wanted.isNotEmpty() && (wanted == normaliseKey (p->getName (64)) || wanted == normaliseKey (id)
                                    || wanted == normaliseKey (id.fromFirstOccurrenceOf ("_", false, false))))
            return *p;
    }

    // Names and IDs without their prefix are both searched, so a slip in either form finds the
    // parameter.
    juce::StringArray keys;
    for (auto* p : params)
    {
        keys.add (p->getName (64));
        keys.add (p->getParameterID().fromFirstOccurrenceOf ("_", false, false));
    }

    // Each match is traced back to its parameter, nearest first. One found by both its name and
    // its ID is shown once.
    juce::StringArray labels;
    for (const auto& match : nearMatches (key, keys))
        for (auto* p : params)
            if (match == p->getName (64) || match == p->getParameterID().fromFirstOccurrenceOf ("_", false, false))
                labels.addIfNotAlreadyThere (label (*p));

    failUsage (("unknown parameter " + quoted (key) + "; "
                + suggestionText (labels, "see --list-params")).toStdString());
}

float parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    // The same reading as the plug-in's own text entry; only the refusals are kdv-render's.
    const auto typed = cp::readTypedValue (parameter, text);
    using Problem = cp::TypedValue::Problem;

    // Only a readable value returns. The other cases end in a usage error, and notAChoice leaves
    // the switch to build its longer message below.
    switch (typed.problem)
    {
        case Problem::none:
            return typed.plain;

        case Problem::notANumber:
            badValue (parameter, text, "is not a number");

        case Problem::wrongUnit:
            badValue (parameter, text, "has the wrong unit (" + parameter.getName (64) + " is in " + cp::unitText (parameter) + ")");

        case Problem::outOfRange:
            badValue (parameter, text, "is out of range");

        case Problem::notOnOff:
            failUsage ((parameter.getName (64) + ": " + quoted (text) + " is neither on nor off").toStdString());

        case Problem::notAChoice:
            break;
    }

    // This relies on notAChoice being reported for choice parameters alone: for another type the
    // reference cast throws std::bad_cast and not a usage error.
    const auto& choices = dynamic_cast<const juce::AudioParameterChoice&> (parameter).choices;
    const auto hint = suggestionText (nearMatches (text.trim(), choices), "choose one of " + choices.joinIntoString (", "));
    failUsage ((parameter.getName (64) + ": " + quoted (text) + " is not one of " + choices.joinIntoString (", ")
                + "; " + hint).toStdString());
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

    // Near names are tried only when the name was not a category, so a category's presets are not
    // mixed with lookalikes.
    if (matches.isEmpty())
        for (const auto& n : nearMatches (name, names))
            matches.add (quoted (n));

    failUsage (("unknown preset " + quoted (name) + "; "
                + suggestionText (matches, "see --list-presets")).toStdString());
}

juce::String applySettings (cp::Processor& processor, const juce::String& presetName, const juce::StringArray& assignments)
{
    juce::StringArray described;

    if (presetName.isNotEmpty())
    {
        // The preset has to be loaded before the assignments are set, or it would replace their
        // values.
        processor.loadPreset (findPreset (presetName));
        described.add ("preset " + quoted (presetName));
    }

    for (const auto& assignment : assignments)
    {
        // Without this check the split below would take the whole text as the key and an empty
        // text as the value.
        if (! assignment.containsChar ('='))
            failUsage (("--set expects ID=VALUE, e.g. --set threshold=-20 (got " + quoted (assignment) + ")").toStdString());

        // The split is at the first "=", so a later one stays in the value. When an assignment is
        // refused, those before it have already been set.
        auto& parameter = findParameter (processor, assignment.upToFirstOccurrenceOf ("=", false, false).trim());
        const auto value = parseParameterValue (parameter, assignment.fromFirstOccurrenceOf ("=", false, false));
        setPlain (parameter, value);
        // The text is read back from the parameter, so the description shows the value it now
        // holds and not what was typed.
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
    auto from = cp::valueText (parameter, range.start);

    // A low end that shows as a word, such as "Off", gets its number in front and goes into
    // brackets, so that the reader still sees where the range starts.
    if (! cp::startsLikeNumber (from))
        from = juce::String (range.start) + " (" + from + ")";

    return from + " to " + cp::valueText (parameter, range.end);
}

std::vector<juce::RangedAudioParameter*> allParameters (cp::Processor& processor)
{
    std::vector<juce::RangedAudioParameter*> list;

    // An ID the processor has no parameter for is passed over, so the list holds no null pointers.
    // The parameters belong to the processor, and the pointers are good only while it lives.
    for (const auto& id : cp::Processor::paramIds())
        if (auto* p = processor.apvts.getParameter (id))
            list.push_back (p);

    return list;
}

ParameterValue currentValue (const juce::RangedAudioParameter& parameter)
{
    // getValue() runs from 0 to 1; this turns it into the parameter's own unit for the numeric
    // case at the end.
    const auto plain = parameter.convertFrom0to1 (parameter.getValue());

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return { parameter.getParameterID(), choice->getCurrentChoiceName() };

    if (auto* onOff = dynamic_cast<const juce::AudioParameterBool*> (&parameter))
        return { parameter.getParameterID(), onOff->get() };

    return { parameter.getParameterID(), (double) plain };
}

UsedSettings usedSettings (cp::Processor& processor, const juce::String& presetName)
{
    // The preset name is recorded as given, even when assignments have since moved values away
    // from that preset.
    UsedSettings settings;
    settings.preset = presetName;

    for (auto* p : allParameters (processor))
        settings.parameters.push_back (currentValue (*p));

    return settings;
}

juce::String percentNote (cp::Processor& processor, const juce::StringArray& assignments)
{
    // The first assignment that qualifies gives the note and ends the search. For "mix=0.5" on a
    // percent parameter, "50.00" loses its trailing zeros and then its point, so the note suggests
    // "mix=50".
    for (const auto& assignment : assignments)
    {
        const auto key = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = assignment.fromFirstOccurrenceOf ("=", false, false).trim();
        // findParameter throws for an unknown key, which applySettings has already ruled out by
        // looking up the same keys.
        const auto& parameter = findParameter (processor, key);
        const auto typed = cp::readTypedValue (parameter, text);

        // A typed "%" shows that percent was meant. Zero is left out because it is the same amount
        // as a percentage and as a fraction.
        if (cp::unitText (parameter) != "%" || text.containsChar ('%') || typed.problem != cp::TypedValue::Problem::none
            || ! (typed.plain > 0.0f && typed.plain <= 1.0f))
            continue;

        // "50", "5.5": the percentage a fraction of that size stands for.
        const auto percent = juce::String (typed.plain * 100.0f, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        // Snapping shows the value the parameter really takes: with a step of 1 from 0, a typed
        // 0.3 becomes 0.
        const auto set = cp::valueText (parameter, parameter.getNormalisableRange().snapToLegalValue (typed.plain));
        return parameter.getName (64) + " is in percent: " + key + "=" + text + " sets it to " + set + "; for "
             + percent + " % give " + key + "=" + percent;
    }

    return {};
}

} // namespace render
