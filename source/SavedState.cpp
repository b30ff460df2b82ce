#include "SavedState.h"

#include "DecimalText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace cp
{
namespace
{
    // Our document holds a root and one element per parameter. JUCE's parser recurses once per
    // nesting level, so a hostile document nested thousands deep would exhaust the stack of
    // whatever thread the host restores on; anything with this many elements is not ours.
    constexpr int maxElements = 512;

    int countStartTags (const char* text, size_t length)
    {
        int count = 0;
        for (size_t i = 0; i + 1 < length; ++i)
            if (text[i] == '<' && text[i + 1] != '/' && text[i + 1] != '?' && text[i + 1] != '!')
                ++count;
        return count;
    }

    // We write UTF-8 with one XML declaration at the very start. JUCE's parser reads past the
    // end of text that is not UTF-8, and loops for ever on a processing instruction inside
    // the document, so anything else is not ours to parse.
    bool isPlainDocument (const char* text, size_t length)
    {
        if (! juce::CharPointer_UTF8::isValidString (text, (int) length))
            return false;

        for (size_t i = 1; i + 1 < length; ++i)
            if (text[i] == '<' && text[i + 1] == '?')
                return false;

        return true;
    }

    // JUCE's writer never repeats an attribute; its parser keeps every copy, and the tree and
    // the XML then disagree on which one counts, so a restored state would not survive its
    // next save.
    bool hasRepeatedAttribute (const juce::XmlElement& element)
    {
        juce::StringArray names;
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            if (names.contains (element.getAttributeName (i), false))
                return true;
            names.add (element.getAttributeName (i));
        }
        return false;
    }

    // A value's text read once, by our own locale-free reader, and handed on to the parameter
    // tree as the text JUCE itself writes for the float it stands for: JUCE's own reader (which
    // overflows on absurd exponents) then only ever sees its own canonical text, and a restored
    // state saves again as the same text. Anything else, including NaN, infinities and numbers
    // no float can hold, reads as nothing.
    std::optional<juce::String> canonicalValueText (const juce::String& text)
    {
        // Numbers from here up round to infinity as floats; just below it they round to the
        // largest float (its shortest text, "3.4028235e38", lies a little above it).
        constexpr double floatOverflow = 0x1.ffffffp+127;
        constexpr double largestFloat = std::numeric_limits<float>::max();

        const auto number = readDecimal (text.toStdString());

        if (! number.has_value() || ! (std::abs (*number) < floatOverflow))
            return std::nullopt;

        return juce::var ((double) (float) std::clamp (*number, -largestFloat, largestFloat)).toString();
    }
}

std::unique_ptr<juce::XmlElement> readSavedState (const void* data, int sizeInBytes,
                                                  const juce::Identifier& rootTag)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if ((juce::uint64) textLength > (juce::uint64) sizeInBytes - 8)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;

    if (countStartTags (text, textLength) > maxElements || ! isPlainDocument (text, textLength))
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (rootTag.toString()) || hasRepeatedAttribute (*xml))
        return {};

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (hasRepeatedAttribute (*param))
            return {};

    // The parameter tree takes any child with a matching id as a parameter, whatever its tag,
    // so only PARAM elements are kept.
    for (auto* child = xml->getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (! child->hasTagName ("PARAM"))
            xml->removeChildElement (child, true);
        else if (child->hasAttribute ("value"))
        {
            if (const auto value = canonicalValueText (child->getStringAttribute ("value")))
                child->setAttribute ("value", *value);
            else
                child->removeAttribute ("value");
        }
        child = next;
    }

    return xml;
}

} // namespace cp
