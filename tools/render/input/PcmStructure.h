#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>

namespace render
{

/** What a WAV or AIFF header describes, in the file's own numbers (a 16-bit channel field
    reads as up to 65535, not as JUCE's sign-extended value). */
struct PcmLayout
{
    bool isAiff = false;
    juce::int64 numChannels = 0;
    double sampleRate = 0;          // AIFF: as JUCE's reader truncates it (the true value when JUCE cannot read it)
    juce::int64 bitsPerSample = 0;
    bool isFloat = false;
    juce::int64 numFrames = 0;      // what the reader will deliver: data bytes / frame size (AIFF: at most COMM's count)
    juce::int64 streamedDataAt = -1; // WAV written to a pipe: where its data chunk, which runs to the end of the file, starts
    juce::int64 dataAt = -1;         // a RIFF WAV's first sample, where JUCE's reader starts too (-1 for AIFF and RF64)
};

struct StructureCheck
{
    bool applies = false;   // the stream starts like a WAV (RIFF, RF64) or AIFF (FORM) file
    std::string problem;    // empty when the structure is sound; else words for "cannot read X: ..."
    PcmLayout layout;       // valid when applies and there is no problem
};

/** Walks a WAV or AIFF file's chunks the way JUCE's readers do and refuses what they would
    misread: audio data that cannot be located (no data chunk, a chunk list that goes astray,
    an odd-sized chunk without its pad byte, a RIFF or FORM size that ends before the audio),
    impossible or unreadable format fields, and chunks whose sizes point past the end of the
    file. Stays lenient where the audio is intact: a RIFF size larger than the file, a block
    align of 0, an empty data chunk. A data chunk that is merely shorter than announced is left
    to the cut-off checks.

    A WAV written to a pipe is taken in full: its writer could not go back to fill in the
    sizes, so a data chunk of size 0xFFFFFFFF, or of size 0 under a RIFF size of 0 or
    0xFFFFFFFF, that is the last chunk runs to the end of the file (a final partial frame
    dropped); `streamedDataAt` says where, and numFrames counts the frames there.
    Leaves the stream at an arbitrary position. */
StructureCheck checkPcmStructure (juce::InputStream& in);

/** Empty when JUCE's reader sees what the check saw; otherwise what differs. */
std::string layoutMismatch (const PcmLayout& layout, const juce::AudioFormatReader& reader);

} // namespace render
