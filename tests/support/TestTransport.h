#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>

namespace kdvtest
{

// A host transport the test moves by hand: a position in samples, playing or stopped. It can
// also report what some hosts do: a count-in's negative times clamped to 0 (as JUCE's VST3
// client does), or a position that stands still while playing (scrubbing, a stalled export).
// With a tempo it reports the position in beats too.
struct TestTransport final : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (clampsNegativeToZero ? std::max<int64_t> (0, time) : time);
        info.setIsPlaying (playing);

        // As DAWs do, the musical position keeps its sign where the time in samples is clamped.
        if (beatsPerMinute > 0.0)
        {
            info.setBpm (beatsPerMinute);
            info.setPpqPosition ((double) time / sampleRate * beatsPerMinute / 60.0);
        }

        return info;
    }

    // Moves the position on by a block's length, unless it is frozen.
    void advance (int64_t numSamples)
    {
        if (! frozen)
            time += numSamples;
    }

    int64_t time = 0;
    bool playing = true;
    bool clampsNegativeToZero = false;
    bool frozen = false;
    double beatsPerMinute = 0.0; // above 0: also report the tempo and the position in beats
    double sampleRate = 48000.0;
};

} // namespace kdvtest
