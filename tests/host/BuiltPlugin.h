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

} // namespace kdvtest
