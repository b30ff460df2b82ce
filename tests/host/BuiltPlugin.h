#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <memory>

namespace kdvtest
{

// A fresh instance of the built bundle, loaded through JUCE's VST3 hosting as a DAW would.
inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (double rate, int block)
{
    static const auto description = []
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, KDV_BUILT_VST3);
        return types.isEmpty() ? juce::PluginDescription() : *types.getFirst();
    }();

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// The hosted plug-in's parameter with this name, as a host lists it; a test failure if none.
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* candidate : p.getParameters())
        if (candidate->getName (64) == name)
            return candidate;

    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}

// Sets a parameter as a user types its value into the host's field.
inline void typeValue (juce::AudioPluginInstance& p, const juce::String& name, const juce::String& text)
{
    if (auto* q = parameterNamed (p, name))
        q->setValueNotifyingHost (q->getValueForText (text));
}

} // namespace kdvtest
