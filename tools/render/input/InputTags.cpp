/*
 * Collects a file's text fields and pictures into one Tags value through TagLib. Both entry points
 * only open a stream, on a path or on a spooled copy, and hand it to tagsIn, which detects the
 * format and picks the matching helpers. The helpers add to the same Tags and the text ones never
 * overwrite a field already there, so the order of the calls decides which tag wins. A stream that
 * does not open, or that TagLib cannot parse, gives empty Tags instead of an error.
 */
#include "input/InputTags.h"

#include "output/RiffInfoFields.h"
#include "output/TagLibStream.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace render
{
namespace
{
    std::string utf8 (const TagLib::String& s) { return s.to8Bit (true); }
    std::vector<char> bytes (const TagLib::ByteVector& b) { return std::vector<char> (b.begin(), b.end()); }

    // Keys are upper-cased on the way in, so later lookups such as "COMMENT" match however the
    // file spells them. A field with several values keeps them all, in order.
    void addProperties (const TagLib::PropertyMap& map, Tags& tags)
    {
        for (const auto& [key, values] : map)
        {
            auto& list = tags.fields[utf8 (key.upper())];
            if (! list.empty())
                continue; // the first tag that holds a field wins
            for (const auto& v : values)
                list.push_back (utf8 (v));
            // The lookup above created an entry even for a key without values; left in place, it
            // would make count() report the field as present and block a fallback from another
            // tag.
            if (list.empty())
                tags.fields.erase (utf8 (key.upper()));
        }
    }

    void addId3v2Pictures (const TagLib::ID3v2::Tag* id3, Tags& tags)
    {
        if (id3 == nullptr)
            return;
        // An APIC frame has no fields for the picture's dimensions, hence the two zeros for width
        // and height.
        for (const auto* frame : id3->frameList ("APIC"))
            if (const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*> (frame))
                tags.pictures.push_back ({ utf8 (apic->mimeType()), (int) apic->type(), utf8 (apic->description()),
                                           bytes (apic->picture()), 0, 0 });
    }

    void addFlacPictures (const TagLib::List<TagLib::FLAC::Picture*>& pictures, Tags& tags)
    {
        for (const auto* p : pictures)
            tags.pictures.push_back ({ utf8 (p->mimeType()), (int) p->type(), utf8 (p->description()),
                                       bytes (p->data()), p->width(), p->height() });
    }

    // Fills gaps only: with a title "A" already taken from ID3v2 and "B" in INFO, "A" stays. IDs
    // for which tagKeyOfRiffInfo gives no key are dropped, as are empty texts.
    void addRiffInfo (const TagLib::RIFF::Info::Tag* info, Tags& tags)
    {
        if (info == nullptr)
            return;
        for (const auto& [id, text] : info->fieldListMap())
        {
            const auto key = tagKeyOfRiffInfo (std::string (id.data(), id.size()));
            if (! key.empty() && ! text.isEmpty() && tags.fields.count (key) == 0)
                tags.fields[key] = { utf8 (text) };
        }
    }

    /** The tags of a file TagLib reads from `stream`, whatever its format. */
    Tags tagsIn (TagLib::IOStream& stream)
    {
        Tags tags;
        // Has to precede the FileRef, whose constructor already parses the tags.
        useUtf8ForRiffInfo();
        // The false skips the audio properties, which are not needed here. The FileRef owns the
        // file object, so `file` and every tag pointer taken from it die with `ref`; the helpers
        // therefore copy strings and picture bytes into Tags.
        const TagLib::FileRef ref (&stream, false);
        auto* file = ref.file();
        if (file == nullptr || ! file->isValid())
            return tags;

        if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (file))
        {
            // The properties of a WAV are those of its first tag; read both: ID3v2 first.
            if (wav->hasID3v2Tag())
            {
                addProperties (wav->ID3v2Tag()->properties(), tags);
                addId3v2Pictures (wav->ID3v2Tag(), tags);
            }
            if (wav->hasInfoTag())
                addRiffInfo (wav->InfoTag(), tags);
            return tags;
        }

        addProperties (file->properties(), tags);

        // A Vorbis comment's comment is DESCRIPTION as often as COMMENT (ffmpeg writes it so);
        // TagLib reads either as the comment, and so does this.
        if (tags.fields.count ("COMMENT") == 0 && tags.fields.count ("DESCRIPTION") > 0
            && dynamic_cast<TagLib::MPEG::File*> (file) == nullptr && dynamic_cast<TagLib::RIFF::AIFF::File*> (file) == nullptr)
        {
            // Moved only when there is no COMMENT; a file that holds both fields keeps both.
            tags.fields["COMMENT"] = tags.fields["DESCRIPTION"];
            tags.fields.erase ("DESCRIPTION");
        }

        // Text fields came through the generic properties, but pictures need the concrete file
        // type. A missing ID3v2 tag is passed as null, which addId3v2Pictures accepts as no
        // pictures.
        if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*> (file))
            addId3v2Pictures (mp3->hasID3v2Tag() ? mp3->ID3v2Tag() : nullptr, tags);
        else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (file))
            addId3v2Pictures (aiff->hasID3v2Tag() ? aiff->tag() : nullptr, tags);
        else if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (file))
            addFlacPictures (flac->pictureList(), tags);
        else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*> (file))
            addFlacPictures (vorbis->tag()->pictureList(), tags);
        else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*> (file))
            addFlacPictures (opus->tag()->pictureList(), tags);

        return tags;
    }
}

Tags readInputTags (const juce::File& input)
{
    TagLib::FileStream stream (input.getFullPathName().toRawUTF8(), true);
    return stream.isOpen() ? tagsIn (stream) : Tags();
}

Tags readInputTags (StagedFile& spooled)
{
    TagLibStream stream (spooled, nullptr); // only read: TagLib writes nothing until it saves
    return stream.isOpen() ? tagsIn (stream) : Tags();
}

} // namespace render
