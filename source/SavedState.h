#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace cp
{

/** Reads the parameter document from a saved-state block, or nothing when the block is
    not one of ours or cannot be trusted. A project file may be damaged or hostile, so beyond
    JUCE's own checks this refuses a size field that points past the data, text that is not
    UTF-8, processing instructions after the declaration, repeated attributes and documents with too many
    elements to parse safely, keeps only PARAM children, and drops values that read
    as NaN (those parameters then take their defaults; JUCE clamps every other number). */
std::unique_ptr<juce::XmlElement> readSavedState (const void* data, int sizeInBytes,
                                                  const juce::Identifier& rootTag);

} // namespace cp
