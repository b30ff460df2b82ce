#pragma once

// The built .vst3 bundle as a DAW sees it, for every test here: loading it, and finding and
// setting its parameters by the names the host lists.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace kdvtest
{

// What the bundle's factory describes, read once.
inline const juce::PluginDescription& builtPluginDescription()
{
    static const auto description = []
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, KDV_BUILT_VST3);
        return types.isEmpty() ? juce::PluginDescription() : *types.getFirst();
    }();

    return description;
}

// A fresh instance of the built bundle, loaded through JUCE's VST3 hosting as a DAW would.
inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (double rate = 48000.0, int block = 512)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (builtPluginDescription(), rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// The plug-in's own parameters by the names a host lists, in order (the host adds Bypass).
inline const juce::StringArray& ourParameterNames()
{
    static const juce::StringArray names { "Threshold", "Ratio", "Attack", "Release", "Knee", "Make-up",
                                           "Auto make-up", "Mix", "Side-chain HPF", "Colour", "Output" };
    return names;
}

// The hosted plug-in's parameter with this name, as a host lists it. Throws if there is none,
// which fails the test that asked.
inline juce::AudioProcessorParameter& parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* candidate : p.getParameters())
        if (candidate->getName (64) == name)
            return *candidate;

    throw std::runtime_error ("no parameter " + name.toStdString());
}

// Sets a parameter from the host side; the change reaches the plug-in with the next block.
inline void setNormalised (juce::AudioPluginInstance& p, const juce::String& name, float normalised)
{
    parameterNamed (p, name).setValueNotifyingHost (normalised);
}

// Sets a parameter as a user types its value into the host's field.
inline void typeValue (juce::AudioPluginInstance& p, const juce::String& name, const juce::String& text)
{
    auto& q = parameterNamed (p, name);
    q.setValueNotifyingHost (q.getValueForText (text));
}

} // namespace kdvtest
