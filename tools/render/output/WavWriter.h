#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{

/** A WAV writer on `file` (24-bit integer, or 32-bit float). Throws an output error that
    names `target`, the file the user asked for. */
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, const juce::File& target, double sampleRate,
                                                          int numChannels, bool floatSamples);

} // namespace render
