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
};

} // namespace render
