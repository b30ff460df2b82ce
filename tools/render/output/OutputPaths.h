#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace render
{

/** A String holding `bytes` exactly. A name need not be UTF-8, and JUCE's decoding
    constructor miscounts bytes that are not (it may even write past its buffer); this one
    copies them. */
juce::String stringOfBytes (const char* bytes);

/** A path as the user typed it, taken from the current directory; ".." as the system takes
    it (through a link, to the link target's parent). Throws a usage error when a path with
    ".." cannot be followed to its last "..". */
juce::File resolvePath (const juce::String& path);

/** Refuses (a usage error, with the system's reason) a file whose folder does not exist:
    kdv-render creates no folder but --out-dir. */
void checkFolderExists (const juce::File& file);

/** Device and inode: the same for one file under any spelling of its path, links included. */
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

/** The identity of an existing file; none when it does not exist or cannot be looked at. */
std::optional<FileIdentity> identityOf (const juce::File& file);

/** True when both name one file: the same path, the same link target, or the same identity. */
bool sameFile (const juce::File& a, const juce::File& b);

/** Refuses an OUT that cannot be written as asked: not a name of a format kdv-render writes (.wav, .flac, .mp3, ...), a directory, the
    input file itself (by any spelling of its path, symlinks and hard links included), or in a folder that does not exist. */
void checkOutputPath (const juce::File& output, const juce::File& input);

/** Refuses a picture path (--plot, --snapshot) that is not a .png name, that is the input
    file or the audio output, or whose folder does not exist. */
void checkPicturePath (const juce::String& option, const juce::File& picture, const juce::File& input, const juce::File& output);

} // namespace render
