#pragma once

#include "measure/RenderObserver.h"

#include <vector>

namespace render
{

/** Input level, output level and gain reduction over time, gathered into a fixed number of
    time bins (at most `maxBins`, whatever the length), for the plot. */
class LevelTrace : public RenderObserver
{
public:
    LevelTrace (juce::int64 totalFrames, double sampleRate, int maxBins = 1500);

    void inputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;
    void blockProcessed (juce::int64 position, int numFrames, float gainChangeDb, float inputPeakDb) override;
    void outputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;
    void outputRestarts (double sampleRate) override;
    void limiterGain (juce::int64 position, const float* gains, int numFrames) override;

    struct Bin
    {
        float inputPeak = 0.0f, outputPeak = 0.0f;
        double inputSquares = 0.0, outputSquares = 0.0;
        int inputCount = 0, outputCount = 0;
        float reductionDb = 0.0f; // largest in the bin, positive
        float limiterGain = 1.0f; // the true-peak limiter's smallest in the bin (written by limiterGain() alone)
    };

    int numBins() const noexcept                 { return (int) bins.size(); }
    const Bin& bin (int i) const                 { return bins[(size_t) i]; }
    double binSeconds() const noexcept           { return (double) binFrames / rate; }
    double totalSeconds() const noexcept         { return (double) total / rate; }

    // Per bin, in dBFS (-120 for silence) and dB of reduction.
    float inputPeakDb (int i) const;
    float inputRmsDb (int i) const;
    float outputPeakDb (int i) const;
    float outputRmsDb (int i) const;
    float reductionDb (int i) const              { return bins[(size_t) i].reductionDb; }
    /** The true-peak limiter's largest reduction in the bin, positive dB. */
    float limiterReductionDb (int i) const;
    /** Whether the output went through the true-peak limiter (a loudness or ceiling finish). */
    bool hasLimiter() const noexcept             { return limited; }

private:
    template <typename Fn>
    void forEachBin (juce::int64 position, int numFrames, double framesPerBin, Fn&& fn);

    juce::int64 total;
    double rate;
    juce::int64 binFrames;
    double outputBinFrames; // a bin's length at the output's rate: binFrames unless resampled
    std::vector<Bin> bins;
    bool limited = false;
};

} // namespace render
