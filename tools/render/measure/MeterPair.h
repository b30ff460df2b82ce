#pragma once

#include "measure/LoudnessMeter.h"

#include <atomic>
#include <vector>

namespace render
{

/** A stereo render's input and output meters (no loudness finish) with their K-weighting
    filters in one loop on the writer's thread, where the two recursions overlap
    (KWeightedLoudness::addTogether): the figures are the bits each meter gives on its own.
    The reader's side measures the input's true peak and keeps its frames, and where each of
    its calls ended, in a ring; the writer's side measures the output and, beside it, the
    input frames at the same positions (at one rate the output arrives aligned: frame k
    beside frame k).

    At two rates (the output resampled on the writer's thread) the streams still go through
    the loop side by side, frame k of each beside frame k of the other whatever its time;
    what one has more than the other is filtered alone: output frames past the input kept,
    and input frames past that pairing, up to the output's position at the input's rate.
    So the input never lags the output by more than at one rate.

    `framesInFlight` bounds how far the input may run ahead of the output (the pipeline's
    chunks and the processor's latency, and the resampler's delay); `callsInFlight` how many
    reader calls that spans. Nothing is allocated after construction. */
class MeterPair
{
public:
    /** The meters measure streams at `inputRate` and `outputRate` (the same, or not). */
    MeterPair (LoudnessMeter& input, LoudnessMeter& output, int framesInFlight, int callsInFlight, double inputRate,
               double outputRate);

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
    /** The input frames kept, up to frame `end`, alone. */
    void measureInputAlone (juce::int64 end);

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
    const juce::int64 inputRate, outputRate; // whole hertz
    juce::int64 outputMeasured = 0;
    KWeightedLoudness::SampleLevels inputLevels;
};

} // namespace render
