#pragma once

#include "output/OutputFormat.h"
#include "output/Tags.h"

#include <atomic>

namespace render
{

class StagedFile;

/** Writes `tags` into a finished staged output, in its format's own kind of tag: ID3v2.4
    for MP3 and AIFF, Vorbis comments for FLAC, Ogg Vorbis and Opus (pictures as FLAC's
    PICTURE block, or METADATA_BLOCK_PICTURE in Ogg), RIFF INFO for WAV. Whatever tags the
    file held (an encoder's own) are replaced. A field or a picture the format cannot hold is
    left out, and said so in the result's notes. A WAV without tags is not touched.
    Throws an output error naming the file and the reason when they cannot be written (an
    interrupted one once `cancel` is set); the staged file then cannot commit either. */
TagsWritten writeTags (StagedFile& staged, const OutputFormat& format, const Tags& tags,
                       const std::atomic<bool>* cancel = nullptr);

} // namespace render
