#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace cp
{

/** Reads the parameter document from a saved-state block, or nothing when the block is
    not one of ours or cannot be trusted. A project file may be damaged or hostile, so beyond
    JUCE's own checks this refuses a size field that points past the data, text that is not
    UTF-8, processing instructions after the declaration, repeated attributes and documents with too many
    elements to parse safely, and keeps only PARAM children. Each value is read once,
    in every locale alike, and passed on as the text JUCE writes for its float; a value that is
    not a plain finite number a float can hold (NaN, "inf", "1e39", "12 34") is dropped, and
    its parameter then takes its default. JUCE limits the rest to each parameter's range. */
std::unique_ptr<juce::XmlElement> readSavedState (const void* data, int sizeInBytes,
                                                  const juce::Identifier& rootTag);

} // namespace cp
