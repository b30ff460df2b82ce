#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{

/** A WAV writer (16 or 24-bit integer, or 32 for float) that owns and writes into `stream`.
    Throws an output error for a layout it cannot write. */
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream, double sampleRate,
                                                          int numChannels, int bitsPerSample);

} // namespace render
