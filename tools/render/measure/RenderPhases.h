#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** The steps of one file's render, in the order they come. */
enum class RenderPhase
{
    rendering, // the compressor's pass (writing, and encoding, as it goes)
    finish,    // the loudness finish: gain, true-peak limiter, writing and encoding the file
    decoding,  // a lossy file decoded again, for the figures a listener's meter reads
    checking   // a lossless file read back before it is committed
};

/** Where a render stands, for the progress bars. */
struct PhaseProgress
{
    RenderPhase phase = RenderPhase::rendering;
    int pass = 1;                    // which finish (and its decode), counting from 1
    juce::int64 done = 0, total = 0; // frames
    bool encodes = false;            // the phase writes a lossy file, encoding it
};

/** Where a render's wall time went, phase by phase, so that the parts add up to the whole. */
struct PhaseTimes
{
    double openSeconds = 0;   // opening the input (a compressed one is decoded once to count its frames)
    double renderSeconds = 0; // the compressor's pass
    double predictSeconds = 0; // finding the finish's gain from the record of the render
    double finishSeconds = 0; // every loudness finish
    double decodeSeconds = 0; // every decode of a lossy file written
    double checkSeconds = 0;  // reading a lossless file back
    double limiterCpuSeconds = 0; // the finishes' reading and limiting thread
    double writeCpuSeconds = 0;   // the finishes' writing thread: conversion, encoding, the meter
    int finishes = 0, decodes = 0;
};

} // namespace render
