#include "TypedValues.h"

#include <cmath>
#include <cstdlib>

namespace cp
{
namespace
{
    using Problem = TypedValue::Problem;

    // Reads a leading decimal number; `rest` receives what follows it, blanks removed.
    bool readNumber (const juce::String& text, double& value, juce::String& rest)
    {
        const auto utf8 = text.trim().toStdString();
        const char* start = utf8.c_str();
        char* end = nullptr;
        value = std::strtod (start, &end);

        // strtod also takes "inf", "nan" and hex floats; a value is a plain decimal number.
        if (end == start || ! std::isfinite (value) || juce::String (start).containsIgnoreCase ("x"))
            return false;

        rest = juce::String (end).removeCharacters (" ");
        return true;
    }

    TypedValue readSwitch (const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();

        if (t == "on" || t == "true" || t == "yes" || t == "1")
            return { Problem::none, 1.0f };

        if (t == "off" || t == "false" || t == "no" || t == "0")
            return { Problem::none, 0.0f };

        return { Problem::notOnOff, 0.0f };
    }

    TypedValue readChoice (const juce::AudioParameterChoice& p, const juce::String& text)
    {
        const auto t = text.trim();

        for (int i = 0; i < p.choices.size(); ++i)
            if (t.equalsIgnoreCase (p.choices[i]))
                return { Problem::none, (float) i };

        if (t.isNotEmpty() && t.containsOnly ("0123456789") && t.length() < 4 && t.getIntValue() < p.choices.size())
            return { Problem::none, (float) t.getIntValue() };

        return { Problem::notAChoice, 0.0f };
    }

    TypedValue readNumberInUnit (const juce::RangedAudioParameter& p, const juce::String& text)
    {
        const auto range = p.getNormalisableRange();

        // Words the parameter itself shows at an end of its range, e.g. "Off" for the side-chain filter.
        for (const auto end : { range.start, range.end })
        {
            const auto word = valueText (p, end);
            if (! startsLikeNumber (word) && text.trim().equalsIgnoreCase (word))
                return { Problem::none, end };
        }

        double number = 0.0;
        juce::String unit;

        if (! readNumber (text, number, unit))
            return { Problem::notANumber, 0.0f };

        const auto expected = unitText (p);

        if (unit.isNotEmpty() && ! unit.equalsIgnoreCase (expected))
        {
            if (expected == "ms" && unit.equalsIgnoreCase ("s"))
                number *= 1000.0;
            else if (expected == "Hz" && unit.equalsIgnoreCase ("kHz"))
                number *= 1000.0;
            else
                return { Problem::wrongUnit, 0.0f };
        }

        const auto limited = juce::jlimit (range.start, range.end, (float) number);

        // A hair outside the range (a value written from its own rounded text) still counts as in.
        const double tolerance = 1.0e-4 * (double) (range.end - range.start);

        if (number < (double) range.start - tolerance || number > (double) range.end + tolerance)
            return { Problem::outOfRange, limited };

        return { Problem::none, limited };
    }
} // namespace

juce::String valueText (const juce::RangedAudioParameter& p, float plain)
{
    return p.getText (p.convertTo0to1 (plain), 0);
}

bool startsLikeNumber (const juce::String& text)
{
    const auto t = text.trimStart();
    return t.isNotEmpty() && (juce::CharacterFunctions::isDigit (t[0]) || t[0] == '-' || t[0] == '+' || t[0] == '.');
}

juce::String unitText (const juce::RangedAudioParameter& p)
{
    const auto text = valueText (p, p.getNormalisableRange().end);
    return text.trimCharactersAtStart ("0123456789+-.").removeCharacters (" ");
}

TypedValue readTypedValue (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return readSwitch (text);

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return readChoice (*choice, text);

    return readNumberInUnit (parameter, text);
}

} // namespace cp
