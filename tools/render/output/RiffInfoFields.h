#pragma once

#include <string>

namespace render
{

/** The RIFF INFO chunk's four-character field for a tag's common name ("TITLE" is "INAM"),
    as ffmpeg and the usual players read them; empty for a name INFO has no field for. */
std::string riffInfoFieldOf (const std::string& key);

/** The common name of a RIFF INFO field ("INAM" is "TITLE"); empty for one not in the table. */
std::string tagKeyOfRiffInfo (const std::string& field);

/** Makes TagLib read and write RIFF INFO text as UTF-8 (its default is Latin-1, which turns
    "Zoë – live" into "Zoë ? live"), as ffmpeg writes and reads it. Safe from any thread. */
void useUtf8ForRiffInfo();

} // namespace render
