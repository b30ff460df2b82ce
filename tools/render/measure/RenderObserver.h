#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace render
{

/** Watches a render as it streams past, on the processing thread (or on the reader's or
    writer's thread, for the observers EngineSettings places there). Positions are frames of
    the input's timeline; output arrives with the latency already removed, so output frame
    k lines up with input frame k. */
class RenderObserver
{
public:
    virtual ~RenderObserver() = default;

    /** Input frames [start, start + numFrames) of `audio`, about to be processed. */
    virtual void inputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames)
    {
        juce::ignoreUnused (position, audio, start, numFrames);
    }

    /** After each processing block of real input: the processor's meter readings for it
        (gain change in dB, zero or negative; input peak in dBFS). */
    virtual void blockProcessed (juce::int64 position, int numFrames, float gainChangeDb, float inputPeakDb)
    {
        juce::ignoreUnused (position, numFrames, gainChangeDb, inputPeakDb);
    }

    /** The output is written again from its start (a loudness finish after the first
        pass): what outputAudio() gave so far is not what the file holds. From here on the
        output comes at `sampleRate`, the file's (the input's unless resampled), and its
        positions count frames at that rate. */
    virtual void outputRestarts (double sampleRate) { juce::ignoreUnused (sampleRate); }

    /** The loudness finish's true-peak limiter: the gain (linear, at most 1) it applied to
        output frames [position, position + numFrames). Called on the finish's limiting
        thread, beside outputAudio() on the writer's: an observer keeps what each writes apart. */
    virtual void limiterGain (juce::int64 position, const float* gains, int numFrames)
    {
        juce::ignoreUnused (position, gains, numFrames);
    }

    /** Output frames [start, start + numFrames) of `audio`, as they will be written. */
    virtual void outputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames)
    {
        juce::ignoreUnused (position, audio, start, numFrames);
    }
};

} // namespace render
