#pragma once

#include "measure/LoudnessMeter.h"

#include <atomic>
#include <vector>

namespace render
{

/** A stereo render's input and output meters (same rate, no loudness finish) with their
    K-weighting filters in one loop on the writer's thread, where the two recursions overlap
    (KWeightedLoudness::addTogether): the figures are the bits each meter gives on its own.
    The reader's side measures the input's true peak and keeps its frames, and where each of
    its calls ended, in a ring; the writer's side measures the output and, beside it, the
    input frames at the same positions (the output arrives aligned: frame k beside frame k).

    `framesInFlight` bounds how far the input may run ahead of the output (the pipeline's
    chunks and the processor's latency); `callsInFlight` how many reader calls that spans.
    Nothing is allocated after construction. */
class MeterPair
{
public:
    MeterPair (LoudnessMeter& input, LoudnessMeter& output, int framesInFlight, int callsInFlight);

    RenderObserver& readerSide() noexcept { return reader; }
    RenderObserver& writerSide() noexcept { return writer; }

    /** After the render: input frames the output never reached (none when it is whole), alone. */
    void finish();

private:
    struct ReaderSide : RenderObserver
    {
        MeterPair& pair;
        explicit ReaderSide (MeterPair& p) : pair (p) {}
        void inputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;
    };
    struct WriterSide : RenderObserver
    {
        MeterPair& pair;
        explicit WriterSide (MeterPair& p) : pair (p) {}
        void outputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;
    };

    void keepInput (const juce::AudioBuffer<float>& audio, int start, int numFrames);
    void measureOutput (const juce::AudioBuffer<float>& audio, int start, int numFrames);
    /** The next input stretch: at most `wanted` frames, within one reader call and unwrapped. */
    KWeightedLoudness::Stretch nextInputStretch (int wanted, int& n);
    void inputStretchDone (const KWeightedLoudness::Stretch& s, int n);

    LoudnessMeter& input;
    LoudnessMeter& output;
    ReaderSide reader { *this };
    WriterSide writer { *this };

    const int capacity;
    std::vector<float> ring[2];
    std::vector<int> callLengths;
    std::atomic<juce::int64> framesKept { 0 }, callsKept { 0 }; // written by the reader's side
    std::atomic<juce::int64> framesMeasured { 0 }, callsTaken { 0 }; // written by the writer's side
    int callFrames = 0, callDone = 0; // the reader call the writer's side is in
    KWeightedLoudness::SampleLevels inputLevels;
};

} // namespace render
