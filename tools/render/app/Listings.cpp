/*
 * Builds the preset and parameter listings, either as padded columns or as JSON with one object on
 * each line. The preset JSON loads each preset into a processor of its own and reads the settings
 * back, so it shows what the processor holds after loading. The parameter listings read the
 * caller's processor and set nothing in it.
 */
#include "app/Listings.h"

#include "app/ParameterSettings.h"
#include "Presets.h"
#include "Processor.h"
#include "report/JsonLine.h"
#include "TypedValues.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace render
{
namespace
{
    // Keeps four decimals, so 0.1f widened to double comes out as 0.1 and not 0.10000000149.
    // Adding 0.0 turns the negative zero that a value like -0.00001 rounds to into a plain 0.
    double rounded (double value) { return std::round (value * 1.0e4) / 1.0e4 + 0.0; }

    // The parameter's value at `normalised`, in the form the JSON gives values.
    nlohmann::ordered_json valueAt (const juce::RangedAudioParameter& p, float normalised)
    {
        // A choice's plain value is its index held as a float, so it is rounded to an integer
        // before it picks the name.
        if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&p))
            return choice->choices[juce::roundToInt (p.convertFrom0to1 (normalised))].toStdString();
        if (dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr)
            return normalised >= 0.5f;
        return rounded (p.convertFrom0to1 (normalised));
    }

    // dump() without an indent writes no line breaks and escapes those inside strings, so an
    // object stays on one line.
    std::string line (const nlohmann::ordered_json& object) { return object.dump() + "\n"; }
}

juce::String presetListText()
{
    juce::String text;
    juce::String category;

    for (const auto& preset : cp::presets())
    {
        // A heading is printed when the category differs from the preset before, so a category's
        // presets have to be adjacent in the list; a split category would get its heading twice.
        if (category != preset.category)
        {
            category = preset.category;
            text << category << "\n";
        }

        text << "  " << preset.name << "\n";
    }

    return text;
}

juce::String presetListJson()
{
    cp::Processor processor;
    std::string text;
    const auto& list = cp::presets();

    for (size_t i = 0; i < list.size(); ++i)
    {
        // One processor serves all presets in turn, so loading has to come before the settings are
        // read.
        processor.loadPreset ((int) i);
        nlohmann::ordered_json object { { "category", list[i].category }, { "name", list[i].name } };
        // The preset name can be left empty, as only the parameters are taken from this JSON.
        object["parameters"] = settingsJson (usedSettings (processor, {}))["parameters"];
        text += line (object);
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::String parameterListText (cp::Processor& processor, bool showValues)
{
    const auto params = allParameters (processor);
    // The widths here and in the rows below have to agree. paddedRight never cuts, so a longer
    // text pushes the later columns to the right.
    juce::String text = juce::String ("ID").paddedRight (' ', 15) + juce::String ("Name").paddedRight (' ', 17)
                      + juce::String ("Range").paddedRight (' ', 22)
                      + (showValues ? juce::String ("Default").paddedRight (' ', 10) + "Value\n" : juce::String ("Default\n"));

    for (auto* p : params)
    {
        const auto defaultText = p->getText (p->getDefaultValue(), 0);
        text << p->getParameterID().paddedRight (' ', 15) << p->getName (64).paddedRight (' ', 17)
             << rangeText (*p).paddedRight (' ', 22);
        if (showValues)
            text << defaultText.paddedRight (' ', 10) << p->getCurrentValueAsText() << "\n";
        else
            text << defaultText << "\n";
    }

    return text;
}

juce::String parameterListJson (cp::Processor& processor, bool showValues)
{
    std::string text;

    for (auto* p : allParameters (processor))
    {
        nlohmann::ordered_json object { { "id", p->getParameterID().toStdString() }, { "name", p->getName (64).toStdString() } };

        if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (p))
        {
            object["type"] = "choice";
            nlohmann::ordered_json names = nlohmann::ordered_json::array();
            for (const auto& name : choice->choices)
                names.push_back (name.toStdString());
            object["choices"] = names;
        }
        else if (dynamic_cast<const juce::AudioParameterBool*> (p) != nullptr)
        {
            object["type"] = "switch";
        }
        else
        {
            const auto range = p->getNormalisableRange();
            object["type"] = "number";
            object["unit"] = cp::unitText (*p).toStdString();
            object["min"] = rounded (range.start);
            object["max"] = rounded (range.end);
            // An interval of 0 means the range is continuous.
            object["step"] = rounded (range.interval);
        }

        object["default"] = valueAt (*p, p->getDefaultValue());
        if (showValues)
            object["value"] = parameterValueJson (currentValue (*p));
        text += line (object);
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

} // namespace render
