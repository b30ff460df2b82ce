/*
 * Folds the audio and gain readings of a render into equal time bins for a plot. The observer
 * callbacks hand their stretch to forEachBin, which cuts it at the bin edges, and each piece
 * widens its bin's peaks, sums or reduction. Input and compressor readings use the bin length at
 * the input's rate, output and limiter readings the one outputRestarts rescales, so a bin index
 * means the same moment on both sides.
 */
#include "measure/LevelTrace.h"

#include "loudness/Decibels.h"

#include <cmath>

namespace render
{

LevelTrace::LevelTrace (juce::int64 totalFrames, double sampleRate, int maxBins)
    : total (std::max<juce::int64> (0, totalFrames)), rate (sampleRate)
{
    // Rounding up keeps the bin count within maxBins: 4000 frames and 1500 bins give 3 frames a
    // bin, so 1334 bins. An empty input gets a length of 1, which avoids a division by zero, and
    // no bins.
    binFrames = std::max<juce::int64> (1, (total + maxBins - 1) / std::max (1, maxBins));
    bins.resize ((size_t) ((total + binFrames - 1) / binFrames));
    outputBinFrames = (double) binFrames;
}

// Calls fn (bin, offsetInRange, count) for each bin that [position, position + numFrames)
// touches, bin k holding frames [k × framesPerBin, (k + 1) × framesPerBin).
template <typename Fn>
void LevelTrace::forEachBin (juce::int64 position, int numFrames, double framesPerBin, Fn&& fn)
{
    int offset = 0;

    while (offset < numFrames)
    {
        const auto at = position + offset;
        const auto index = (juce::int64) std::floor ((double) at / framesPerBin);

        // A stretch that runs past the last bin loses its remaining frames.
        if (index < 0 || index >= (juce::int64) bins.size())
            return;

        // Bins of fractional length hold uneven counts: at 1.5 frames, bin 0 takes frames 0 and 1,
        // bin 1 only frame 2. The at + 1 keeps the loop moving even if rounding puts the edge too
        // low.
        const auto end = std::max (at + 1, (juce::int64) std::ceil ((double) (index + 1) * framesPerBin));
        const auto count = (int) std::min<juce::int64> (numFrames - offset, end - at);
        fn (bins[(size_t) index], offset, count);
        offset += count;
    }
}

namespace
{
    void measure (const juce::AudioBuffer<float>& audio, int start, int count, float& peak, double& squares, int& n)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const float* x = audio.getReadPointer (ch, start);

            for (int i = 0; i < count; ++i)
            {
                if (! std::isfinite (x[i]))
                    continue;

                peak = std::max (peak, std::abs (x[i]));
                squares += (double) x[i] * (double) x[i];
            }

            // Counts samples of all channels, the skipped ones too, so a non-finite sample weighs
            // on the RMS as silence.
            n += count;
        }
    }

    float rmsDb (double squares, int n) { return n > 0 ? toDb (std::sqrt (squares / n)) : -120.0f; }
}

void LevelTrace::inputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    forEachBin (position, numFrames, (double) binFrames, [&] (Bin& b, int offset, int count)
    {
        measure (audio, start + offset, count, b.inputPeak, b.inputSquares, b.inputCount);
    });
}

void LevelTrace::outputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    forEachBin (position, numFrames, outputBinFrames, [&] (Bin& b, int offset, int count)
    {
        measure (audio, start + offset, count, b.outputPeak, b.outputSquares, b.outputCount);
    });
}

void LevelTrace::blockProcessed (juce::int64 position, int numFrames, float gainChangeDb, float)
{
    const float reduction = std::max (0.0f, -gainChangeDb);

    // A block that spans several bins marks each of them with its reduction.
    forEachBin (position, numFrames, (double) binFrames, [&] (Bin& b, int, int)
    {
        b.reductionDb = std::max (b.reductionDb, reduction);
    });
}

float LevelTrace::inputPeakDb (int i) const  { return toDb (bins[(size_t) i].inputPeak); }
float LevelTrace::outputPeakDb (int i) const { return toDb (bins[(size_t) i].outputPeak); }
float LevelTrace::inputRmsDb (int i) const   { return rmsDb (bins[(size_t) i].inputSquares, bins[(size_t) i].inputCount); }
float LevelTrace::outputRmsDb (int i) const  { return rmsDb (bins[(size_t) i].outputSquares, bins[(size_t) i].outputCount); }

void LevelTrace::limiterGain (juce::int64 position, const float* gains, int numFrames)
{
    // Touches only fields that outputAudio leaves alone, since the two can run on different
    // threads.
    limited = true;
    forEachBin (position, numFrames, outputBinFrames, [&] (Bin& b, int offset, int count)
    {
        for (int i = 0; i < count; ++i)
            b.limiterGain = std::min (b.limiterGain, gains[offset + i]);
    });
}

float LevelTrace::limiterReductionDb (int i) const
{
    return std::max (0.0f, -toDb (bins[(size_t) i].limiterGain));
}

void LevelTrace::outputRestarts (double sampleRate)
{
    // From 96000 Hz to 48000 Hz, a bin of 3 input frames becomes 1.5 output frames.
    outputBinFrames = (double) binFrames * sampleRate / rate;
    limited = false;
    // Input and compressor readings stay, as only the output is written again.
    for (auto& b : bins)
    {
        b.outputPeak = 0.0f;
        b.outputSquares = 0.0;
        b.outputCount = 0;
        b.limiterGain = 1.0f;
    }
}

} // namespace render
