#pragma once

#include "output/OutputFormat.h"

#include <juce_core/juce_core.h>

namespace render
{

class StagedFile;

/** Checks that a lossless staged output (WAV, AIFF, FLAC) holds `frames` frames of
    `numChannels` channels, read back as a reader would: its header's count, and the data its
    size holds (a WAV or AIFF data chunk that runs past the end of the file; a FLAC stream
    decoded to its end). Throws an output error naming the file otherwise: a disk that
    filled up without a failed write being reported. */
void checkWrittenLength (StagedFile& staged, const OutputFormat& format, juce::int64 frames, int numChannels);

/** Checks that a lossy output decoded to `decoded` frames where `frames` were encoded: the
    encoder's priming and padding may add or drop a little, never more. */
void checkDecodedLength (const StagedFile& staged, juce::int64 decoded, juce::int64 frames);

/** Throws the output error for a written file that is not what was rendered: `why`, and
    that nothing was committed. */
[[noreturn]] void failWrittenFile (const StagedFile& staged, const std::string& why);

/** "the file cannot be read back", with the reader's reason when it gave one. */
std::string readBackFailure (const std::string& damage);

/** Frames a lossy output's decode may differ by from what was encoded. */
constexpr juce::int64 encoderPaddingFrames = 2 * 1152;

} // namespace render
