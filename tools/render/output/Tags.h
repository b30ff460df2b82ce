#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace render
{

/** A picture a file carries (cover art), as ID3v2's APIC frame and FLAC's PICTURE block
    hold it. */
struct TagPicture
{
    std::string mimeType;    // "image/jpeg"
    int type = 3;            // the picture types ID3v2 and FLAC share; 3 is the front cover
    std::string description;
    std::vector<char> data;
    int width = 0, height = 0; // FLAC's fields, 0 when unknown
};

/** A file's tags in a form no format owns: fields by TagLib's common names (TITLE, ARTIST,
    ALBUM, DATE, COMMENT, GENRE, TRACKNUMBER...; other names as the file spells them,
    upper-case), each with one or more values in UTF-8, and the pictures. */
struct Tags
{
    std::map<std::string, std::vector<std::string>> fields;
    std::vector<TagPicture> pictures;

    bool empty() const noexcept { return fields.empty() && pictures.empty(); }
};

/** What the user asked of the tags: the input's kept or not (--no-tags), then each --tag
    KEY=VALUE in order (an empty VALUE removes KEY). */
struct TagChoices
{
    bool keepInput = true;
    std::vector<std::pair<std::string, std::string>> set; // KEY as given, VALUE
};

/** True for a field that describes how the input was encoded or how loud it is (ENCODER,
    ENCODING, REPLAYGAIN_*, R128_*, iTunes' iTunSMPB and iTunNORM): false of the output, which
    is encoded anew, and whose loudness the render changed. */
bool describesInputEncoding (const std::string& key);

/** The tags to write: the input's (when kept, less those describing its encoding), with the choices' settings on top; a key set
    twice takes its last value. */
Tags chosenTags (const Tags& input, const TagChoices& choices);

/** A --tag KEY the way tags name it: upper-case, with the common aliases (YEAR is DATE,
    TRACK is TRACKNUMBER). Empty when KEY cannot name a tag in every format: empty, or with
    a character outside printable ASCII, or '='. */
std::string tagKeyOf (const std::string& key);

/** What was written into a file's tags, for the summary and the notes. */
struct TagsWritten
{
    std::vector<std::string> keys; // the fields written, by their common names
    int pictures = 0;
    std::vector<std::string> notes; // what was not kept, and why
};

} // namespace render
