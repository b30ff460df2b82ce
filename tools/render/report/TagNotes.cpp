/*
 * Turns the record of a file's written tags into one line of text, and prints the notes on what
 * was left out to a stream.
 */
#include "report/TagNotes.h"

namespace render
{

juce::String tagsText (const TagsWritten& tags)
{
    juce::StringArray parts;
    for (const auto& key : tags.keys)
        parts.add (juce::String::fromUTF8 (key.c_str()).toLowerCase());

    auto text = parts.joinIntoString (", ");
    // The semicolon needs a key before it: "title; 2 pictures", but "2 pictures" alone.
    if (tags.pictures > 0)
        text << (text.isEmpty() ? "" : "; ") << (tags.pictures == 1 ? juce::String ("cover art")
                                                                     : juce::String (tags.pictures) + " pictures");
    return text;
}

void noteTagsNotKept (std::ostream& err, const FileReport& report)
{
    for (const auto& note : report.tags.notes)
        err << "kdv-render: note: " << report.out.quoted() << ": " << note << std::endl;
}

} // namespace render
