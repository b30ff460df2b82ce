#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace kdvtest
{

// A host transport the test moves by hand: a position in samples, playing or stopped.
struct TestTransport final : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (time);
        info.setIsPlaying (playing);
        return info;
    }

    int64_t time = 0;
    bool playing = true;
};

} // namespace kdvtest
