/*
 * Maps tag names to RIFF INFO field ids and back through one small table, and switches TagLib's
 * INFO text to UTF-8. Both lookups match exactly, case included, so "title" finds nothing. The
 * text handler is global to TagLib, so it has to be installed before a WAV's tags are read or set.
 */
#include "output/RiffInfoFields.h"

#include <taglib/infotag.h>

#include <array>
#include <utility>

namespace render
{
namespace
{
    // ffmpeg's RIFF INFO names (libavformat/riff.c), which players share.
    constexpr std::array<std::pair<const char*, const char*>, 10> infoFields { {
        { "TITLE", "INAM" }, { "ARTIST", "IART" }, { "ALBUM", "IPRD" }, { "DATE", "ICRD" },
        { "COMMENT", "ICMT" }, { "GENRE", "IGNR" }, { "COPYRIGHT", "ICOP" }, { "TRACKNUMBER", "ITRK" },
        { "LANGUAGE", "ILNG" }, { "ENCODEDBY", "ITCH" },
    } };

    // Each field's text without the terminating NUL, which TagLib leaves to the handler.
    class Utf8Text : public TagLib::RIFF::Info::StringHandler
    {
    public:
        TagLib::String parse (const TagLib::ByteVector& data) const override
        {
            // find() gives -1 when there is no NUL, and then the whole field is text; for "abc\0"
            // it gives 3 and three bytes are kept.
            auto end = data.find ('\0');
            return TagLib::String (end < 0 ? data : data.mid (0, (unsigned int) end), TagLib::String::UTF8);
        }

        TagLib::ByteVector render (const TagLib::String& text) const override { return text.data (TagLib::String::UTF8); }
    };
}

void useUtf8ForRiffInfo()
{
    // TagLib keeps only the pointer, so the handler must outlive this call.
    static const Utf8Text handler;
    static const bool installed = [] { TagLib::RIFF::Info::Tag::setStringHandler (&handler); return true; }();
    (void) installed;
}

std::string riffInfoFieldOf (const std::string& key)
{
    for (const auto& [name, field] : infoFields)
        if (key == name)
            return field;
    return {};
}

std::string tagKeyOfRiffInfo (const std::string& field)
{
    for (const auto& [name, id] : infoFields)
        if (field == id)
            return name;
    return {};
}

} // namespace render
