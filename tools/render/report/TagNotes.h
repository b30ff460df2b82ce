#pragma once

#include "output/Tags.h"
#include "report/FileReport.h"

#include <ostream>

namespace render
{

/** The tags a file was given, for the summary: "title, artist, album, date, comment; cover
    art"; empty when it has none. */
juce::String tagsText (const TagsWritten& tags);

/** Prints one line on `err` for each tag or picture the output's format could not hold
    ("kdv-render: note: \"out.wav\": the cover art was not kept: ..."), in every mode. */
void noteTagsNotKept (std::ostream& err, const FileReport& report);

} // namespace render
