#pragma once

#include "output/Tags.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace render
{

/** Standard input (IN given as "-"), copied as it arrives into an unnamed file in the
    temporary folder (the readers need to seek: a WAV's header is read again, a FLAC is
    verified to its end) and read back from there, so memory stays flat whatever the length.
    Throws a usage error when standard input is a terminal, an input error when it cannot be
    read or the copy fails, an interrupted one (within a second, even while the producer
    sends nothing) once `cancel` is set. */
std::unique_ptr<juce::InputStream> spoolStandardInput (const std::atomic<bool>* cancel);

/** The tags of standard input's copy (a stream spoolStandardInput() returned), read as a
    file's are; none for any other stream. */
Tags tagsOfStandardInput (juce::InputStream& spooled);

} // namespace render
