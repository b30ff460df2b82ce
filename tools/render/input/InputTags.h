#pragma once

#include "output/Tags.h"

#include <juce_core/juce_core.h>

namespace render
{

/** The tags of the file `input`, read by TagLib (opened read-only, so IN is never written):
    ID3v2 (and ID3v1) of an MP3, Vorbis comments and PICTURE blocks of a FLAC, Vorbis comments
    of an Ogg Vorbis or Opus file (METADATA_BLOCK_PICTURE too), RIFF INFO (and an ID3v2
    chunk) of a WAV, ID3v2 of an AIFF. None for a format TagLib does not read (W64, CAF),
    or for tags it cannot make sense of: tags never stop a render, the audio reader judges
    the file. */
Tags readInputTags (const juce::File& input);

class StagedFile;

/** The same, of a file spooled without a name (standard input's copy). */
Tags readInputTags (StagedFile& spooled);

} // namespace render
