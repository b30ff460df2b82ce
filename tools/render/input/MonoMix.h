#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{

/** A one-channel reader that mixes the two channels of `source` as (L + R) / 2, in float:
    a tone in one channel alone comes out 6 dB lower, one in both at its own level. --mono
    puts it in front of the compressor, so the plug-in processes (and the file holds) the one
    channel. Owns the source. */
std::unique_ptr<juce::AudioFormatReader> mixToMono (std::unique_ptr<juce::AudioFormatReader> source);

} // namespace render
