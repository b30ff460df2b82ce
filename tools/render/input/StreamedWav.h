#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace render
{

/** A WAV written to a pipe (its data chunk at byte `dataChunkAt` runs to the end of the
    file, see checkPcmStructure), shown to JUCE's WAV reader in the one form it reads in
    full: RIFF and data sizes of 0xFFFFFFFF, as ffmpeg leaves them. The reader's length must
    then be set to the frames the file holds. */
std::unique_ptr<juce::InputStream> withUnknownSizes (std::unique_ptr<juce::InputStream> wav, juce::int64 dataChunkAt);

} // namespace render
