#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace render
{

/** A reader that shows only some channels of `source` (0-based `channels`, one or two), as a
    recorder's 4- or 6-track file is rendered one pair at a time. The samples are the
    source's, untouched, in its own sample type. Owns the source. */
std::unique_ptr<juce::AudioFormatReader> pickChannels (std::unique_ptr<juce::AudioFormatReader> source,
                                                       const std::vector<int>& channels);

} // namespace render
