#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{

/** A WAV writer (24-bit integer, or 32-bit float) that owns and writes into `stream`. Throws
    an output error for a layout it cannot write. */
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream, double sampleRate,
                                                          int numChannels, bool floatSamples);

} // namespace render
