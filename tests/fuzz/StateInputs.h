#pragma once

// What the state fuzzer, its seed writer and the state robustness tests share: real saved
// states, the fuzzer's input encoding, and the invariants every restored processor must keep.

#include "Presets.h"
#include "Processor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kdvstate
{
inline juce::MemoryBlock save (cp::Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restore (cp::Processor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

inline void setNormalised (cp::Processor& p, int index, float normalised)
{
    auto* param = p.apvts.getParameter (cp::Processor::paramIds()[index]);
    param->setValueNotifyingHost (normalised);
}

// The block getStateInformation would write for this XML text: magic, size, text, zero. The
// text goes in as it stands, so it may be anything, well-formed or not.
inline juce::MemoryBlock blockForText (const void* text, size_t size)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (text, size);
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock blockForText (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    return blockForText (utf8.data(), utf8.size());
}

// The fuzzer reads its input this way: an even first byte means the rest is the XML text and
// gets a valid block frame around it, so mutations reach the parser and the parameter tree
// instead of dying on the size field; an odd first byte hands the rest over as a raw block.
inline juce::MemoryBlock decodeFuzzInput (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return {};

    if ((data[0] & 1) == 0)
        return blockForText (data + 1, size - 1);

    return juce::MemoryBlock (data + 1, size - 1);
}

inline juce::MemoryBlock encodeAsText (const juce::MemoryBlock& savedBlock)
{
    juce::MemoryBlock input;
    input.append ("\0", 1);
    if (savedBlock.getSize() > 9)
        input.append (static_cast<const char*> (savedBlock.getData()) + 8, savedBlock.getSize() - 9);
    return input;
}

inline juce::MemoryBlock encodeAsRaw (const juce::MemoryBlock& savedBlock)
{
    juce::MemoryBlock input;
    input.append ("\1", 1);
    input.append (savedBlock.getData(), savedBlock.getSize());
    return input;
}

// Fuzzer inputs that once broke a restore, kept among the seeds so that every campaign starts
// from them again.
inline std::vector<juce::MemoryBlock> regressionInputs()
{
    const char* const documents[] = {
        // JUCE's own number reader summed this exponent in an int, which overflowed.
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><KDVCompressor preset=\"Init\">"
        "<PARAM id=\"cp_threshold\" value=\"8.0221e-4522222222222222222222222222222\"/></KDVCompressor>",
    };

    std::vector<juce::MemoryBlock> inputs;
    for (const auto* text : documents)
    {
        juce::MemoryBlock input;
        input.append ("\0", 1); // the text form (see decodeFuzzInput)
        input.append (text, std::strlen (text));
        inputs.push_back (input);
    }
    return inputs;
}

// Real states a user's project would hold: every factory preset, then each with every
// parameter pushed to one end of its range or the other.
inline std::vector<juce::MemoryBlock> realStates()
{
    std::vector<juce::MemoryBlock> states;
    cp::Processor p;
    states.push_back (save (p));

    for (int i = 0; i < (int) cp::presets().size(); ++i)
    {
        p.loadPreset (i);
        states.push_back (save (p));

        for (int k = 0; k < cp::Processor::paramIds().size(); ++k)
            setNormalised (p, k, ((i + k) & 1) != 0 ? 1.0f : 0.0f);

        states.push_back (save (p));
    }

    return states;
}

// Empty when every parameter holds a legal value (finite, inside its range; whole numbers for
// the switch and the choice); otherwise says what is wrong.
inline std::string rangeViolations (const cp::Processor& p)
{
    std::string problems;

    for (const auto& id : cp::Processor::paramIds())
    {
        const auto value = p.apvts.getRawParameterValue (id)->load();
        const auto& range = p.apvts.getParameterRange (id);
        const auto* param = p.apvts.getParameter (id);
        const bool stepped = param->isDiscrete() || param->isBoolean();

        if (! std::isfinite (value) || value < range.start || value > range.end
            || (stepped && value != std::round (value)))
            problems += id.toStdString() + "=" + std::to_string (value) + " ";
    }

    return problems;
}

inline std::vector<float> values (const cp::Processor& p)
{
    std::vector<float> v;
    for (const auto& id : cp::Processor::paramIds())
        v.push_back (p.apvts.getRawParameterValue (id)->load());
    return v;
}
} // namespace kdvstate
