#pragma once

#include "loudness/LoudnessTarget.h"

#include <juce_core/juce_core.h>

#include <limits>

namespace render
{

/** The figures of one side of a render, the input as read or the output as the file holds it
    (after conversion to its sample format: clipped and quantised in a 24-bit file). */
struct LevelFigures
{
    float peakDbfs = -120.0f;  // -120 stands for silence
    float rmsDbfs = -120.0f;
    double integratedLufs = -std::numeric_limits<double>::infinity(); // below the -70 LUFS gate
    bool loudnessOfWholeLength = false; // shorter than a 400 ms block: measured over its whole length as one
    double loudnessRangeLu = 0.0;
    double truePeakDbtp = -120.0;
};

/** The rate the file was written at, against the input's: another when --rate asked for
    it, or when the format cannot hold the input's (`why` then says what it holds). */
struct OutputRate
{
    double inputHz = 0.0, outputHz = 0.0;
    juce::String why; // "--rate", or "MP3 holds at most 48000 Hz"; empty when not resampled

    bool resampled() const noexcept { return outputHz != inputHz; }
};

/** Everything a render measured. */
struct FileFigures
{
    LevelFigures input, output;
    float maxReductionDb = 0.0f;
    float meanReductionDb = 0.0f;      // while the input was above the threshold
    float thresholdDb = 0.0f;
    double fractionAboveThreshold = 0.0;
    juce::int64 samplesOverFullScale = 0; // output samples beyond full scale: clipped in 24-bit, kept with --float
    LoudnessOutcome loudness;             // applied only with a loudness target or a ceiling
    OutputRate rate;                      // the written file's, against the input's
};

} // namespace render
