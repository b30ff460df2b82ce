#pragma once

#include "output/OutputFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace render
{

class StagedFile;

/** A writer for `format` into the staged file: WAV through JUCE's writer, as always; FLAC,
    AIFF, MP3, Ogg Vorbis and Opus through libsndfile, on a duplicate of the staged file's
    descriptor. Integer formats take 32-bit left-justified samples (as FileSamples makes
    them); lossy ones floats. Throws an output error for a layout the format cannot hold
    (Opus at 44.1 kHz, for one). The writer must be gone before the staged file commits. */
std::unique_ptr<juce::AudioFormatWriter> createOutputWriter (StagedFile& staged, const OutputFormat& format,
                                                             double sampleRate, int numChannels);

/** Completes the writer's file (its last frames and its headers) and destroys it; throws an
    output error, naming `target`, when libsndfile reports that this failed (a full disk on
    the final flush). */
void finishOutputWriter (std::unique_ptr<juce::AudioFormatWriter> writer, const juce::File& target);

} // namespace render
