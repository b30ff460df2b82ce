#include "TypedValues.h"

#include "DecimalText.h"

namespace cp
{
namespace
{
    using Problem = TypedValue::Problem;

    // Reads a leading decimal number, the same in every locale; `rest` receives what follows
    // it, blanks removed. The text is taken as UTF-8 throughout, so a unit such as "µs" is
    // only ever a wrong unit. The minus sign as typesetting writes it (U+2212, what a copy
    // from a web page or a word processor brings) is a minus.
    bool readNumber (const juce::String& text, double& value, juce::String& rest)
    {
        const auto utf8 = text.trim().replace (juce::String::charToString ((juce::juce_wchar) 0x2212), "-").toStdString();

        // A hex number is not a value, even though its "0" reads as one.
        if (text.containsIgnoreCase ("x"))
            return false;

        const auto number = readLeadingDecimal (utf8);
        if (! number.has_value())
            return false;

        value = number->value;
        rest = juce::String::fromUTF8 (utf8.data() + number->length, (int) (utf8.size() - number->length))
                   .removeCharacters (" ");
        return true;
    }

    // The threshold is a level against full scale, so dBFS is its unit too; the other dB
    // parameters are gains or a width, where dBFS would be a mistake.
    bool isLevelAgainstFullScale (const juce::RangedAudioParameter& p)
    {
        return p.getParameterID() == "cp_threshold";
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
            else if (! (isLevelAgainstFullScale (p) && unit.equalsIgnoreCase ("dBFS")))
                return { Problem::wrongUnit, 0.0f };
        }

        // Limited while still a double: a float cannot hold every typed number ("1e300"),
        // and converting one it cannot hold is undefined.
        const auto limited = (float) juce::jlimit ((double) range.start, (double) range.end, number);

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

std::optional<double> readLevel (const juce::String& text, const juce::String& unit)
{
    double number = 0.0;
    juce::String rest;

    if (! readNumber (text, number, rest) || (rest.isNotEmpty() && ! rest.equalsIgnoreCase (unit)))
        return std::nullopt;

    return number;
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
