#pragma once

#include "Processor.h"

#include <gtest/gtest.h>

#include <vector>

namespace kdvtest
{

// Sets a parameter by its plain value, the way a host or a control does.
inline void setParam (cp::Processor& p, const juce::String& id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// The saved state, as a host stores it.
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

// Mono or stereo on both sides, the two layouts the plug-in accepts.
inline bool setLayout (cp::Processor& p, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return p.setBusesLayout (layout);
}

inline float plainValue (const cp::Processor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// Stereo signal held as two vectors, processed in blocks of the given size.
struct Signal
{
    std::vector<float> left, right;

    explicit Signal (size_t n = 0) : left (n), right (n) {}
    size_t size() const { return left.size(); }
};

inline void process (cp::Processor& p, Signal& s, int blockSize, int numChannels = 2)
{
    juce::MidiBuffer midi;
    for (size_t start = 0; start < s.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, s.size() - start);
        float* channels[2] = { s.left.data() + start, s.right.data() + start };
        juce::AudioBuffer<float> buffer (channels, numChannels, n);
        p.processBlock (buffer, midi);
    }
}

inline Signal noise (size_t n, float amplitude, juce::int64 seed = 1)
{
    juce::Random random (seed);
    Signal s (n);
    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = amplitude * (random.nextFloat() * 2.0f - 1.0f);
        s.right[i] = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    }
    return s;
}

// The settings under which the wet chain leaves the audio untouched apart from the delay.
inline void setTransparent (cp::Processor& p)
{
    setParam (p, "cp_ratio", 1.0f);
    setParam (p, "cp_makeup", 0.0f);
    setParam (p, "cp_color", 0.0f);
    setParam (p, "cp_mix", 100.0f);
    setParam (p, "cp_output", 0.0f);
}

} // namespace kdvtest
