#pragma once

#include "loudness/LoudnessTarget.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>

namespace render
{

class RenderObserver;

/** The gain that brings audio measured at `renderedLufs` to the target: 0 without a target
    or for audio below the gate, which no gain can be measured for. */
double loudnessGainDb (const LoudnessTarget& target, double renderedLufs) noexcept;

/** What a finish wrote, and what it cost. */
struct FinishResult
{
    juce::int64 samplesOverFullScale = 0; // clipped in an integer file
    double limiterCpuSeconds = 0;         // the reading and limiting thread
    double writeCpuSeconds = 0;           // the writing thread: conversion, encoding, `observer`
};

/** The second pass: reads the staged first-pass render from `staged` (float samples), applies
    `gainDb` and the true-peak limiter (its look-ahead compensated, so the output stays
    aligned and as long), and writes the result to `writer`. Reading and limiting run on this
    thread, converting, writing and `observer` on another (WriteStage), so they overlap;
    `observer` sees the finished frames as the file holds them (converted to its sample
    format, clipping included). With `knownPeaks` (a LimiterRecordFile's), the limiter takes
    the peaks from there instead of detecting them again. Memory stays flat whatever the
    length. `progress`, when set, hears the frames read so far. Returns the number of samples
    beyond full scale and the threads' CPU time, and the limiter's figures in `outcome`.
    Throws a RenderError (output, or interrupted when `cancel` is set). */
FinishResult finishLoudness (juce::AudioFormatReader& staged, juce::AudioFormatWriter& writer, double gainDb, double ceilingDbtp,
                             const std::atomic<bool>* cancel, RenderObserver* observer, LoudnessOutcome& outcome,
                             juce::InputStream* knownPeaks = nullptr,
                             const std::function<void (juce::int64 framesRead)>& progress = {});

} // namespace render
