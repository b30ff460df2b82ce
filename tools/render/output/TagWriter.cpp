/*
 * Puts tags and cover art into an encoded file that is still staged, choosing the tag format by
 * container. Each branch opens a TagLib file on one shared TagLibStream, checks that it could be
 * parsed, replaces the old fields and pictures, and saves. Fields a format cannot hold become
 * notes in the result, while a failed read or write throws. The file is edited in place, so the
 * encoder must have completed it, and the staged file must not have been committed yet.
 */
#include "output/TagWriter.h"

#include "errors/RenderError.h"
#include "output/RiffInfoFields.h"
#include "output/StagedFile.h"
#include "output/TagLibStream.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <memory>

namespace render
{
namespace
{
    TagLib::String utf8 (const std::string& s) { return TagLib::String (s, TagLib::String::UTF8); }
    TagLib::ByteVector bytes (const std::vector<char>& data) { return TagLib::ByteVector (data.data(), (unsigned int) data.size()); }

    TagLib::PropertyMap propertiesOf (const Tags& tags)
    {
        TagLib::PropertyMap map;
        for (const auto& [key, values] : tags.fields)
        {
            TagLib::StringList list;
            for (const auto& v : values)
                list.append (utf8 (v));
            map.insert (utf8 (key), list);
        }
        return map;
    }

    /** The fields written, and a note for those the tag refused. */
    void account (const Tags& tags, const TagLib::PropertyMap& refused, const char* tagName, TagsWritten& written)
    {
        // setProperties() hands back the properties it could not store, so a field missing from
        // `refused` counts as written.
        for (const auto& field : tags.fields)
        {
            if (refused.contains (utf8 (field.first)))
                written.notes.push_back (field.first + " was not kept: " + tagName + " has no field of that name");
            else
                written.keys.push_back (field.first);
        }
    }

    // Returns a bare pointer because addPicture(), of a FLAC file or a Vorbis comment, takes
    // ownership and deletes it.
    TagLib::FLAC::Picture* flacPictureOf (const TagPicture& p)
    {
        auto* picture = new TagLib::FLAC::Picture();
        picture->setMimeType (utf8 (p.mimeType));
        picture->setType ((TagLib::FLAC::Picture::Type) p.type);
        picture->setDescription (utf8 (p.description));
        picture->setData (bytes (p.data));
        picture->setWidth (p.width);
        picture->setHeight (p.height);
        return picture;
    }

    void writeId3v2 (TagLib::ID3v2::Tag& id3, const Tags& tags, TagsWritten& written)
    {
        // addFrame() appends, so old pictures left in place would stay beside the new ones.
        id3.removeFrames ("APIC");
        account (tags, id3.setProperties (propertiesOf (tags)), "ID3v2", written);

        for (const auto& p : tags.pictures)
        {
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
            // UTF-8 frames exist only from ID3v2.4 on, the version both the AIFF and the MP3
            // branch save.
            frame->setTextEncoding (TagLib::String::UTF8);
            frame->setMimeType (utf8 (p.mimeType));
            frame->setType ((TagLib::ID3v2::AttachedPictureFrame::Type) p.type);
            frame->setDescription (utf8 (p.description));
            frame->setPicture (bytes (p.data));
            // The tag owns the frame from here on.
            id3.addFrame (frame);
            ++written.pictures;
        }
    }

    void writeRiffInfo (TagLib::RIFF::Info::Tag& info, const Tags& tags, TagsWritten& written)
    {
        for (const auto& [key, values] : tags.fields)
        {
            const auto field = riffInfoFieldOf (key);
            if (field.empty())
            {
                written.notes.push_back (key + " was not kept: a WAV's RIFF INFO has no field for it");
                continue;
            }

            // INFO has one text per field, so several values share it: "Ann" and "Bob" become
            // "Ann; Bob".
            std::string joined;
            for (const auto& v : values)
                joined += (joined.empty() ? "" : "; ") + v;
            // A field id is exactly four bytes; each id in the table has that length.
            info.setFieldText (TagLib::ByteVector (field.c_str(), 4), utf8 (joined));
            written.keys.push_back (key);
        }

        if (! tags.pictures.empty())
            written.notes.push_back ("the cover art was not kept: a WAV's RIFF INFO holds no pictures");
    }

    /** True when the file holds tags an encoder wrote, which an empty set must clear. */
    bool holdsTags (TagLib::File& file) { return ! file.properties().isEmpty(); }
}

TagsWritten writeTags (StagedFile& staged, const OutputFormat& format, const Tags& tags, const std::atomic<bool>* cancel)
{
    using Container = OutputFormat::Container;
    TagsWritten written;

    // JUCE's WAV writer writes no tags: a WAV without them stays byte for byte as it was.
    if (format.container == Container::wav && tags.empty())
        return written;

    // TagLib does not own a stream it is given, so this one is declared before the files below and
    // outlives them.
    TagLibStream stream (staged, cancel);
    const auto fail = [&] (const std::string& reason)
    {
        // A cancelled move also shows up as a stream failure, so `cancel` is looked at first;
        // otherwise an interrupt would be reported as an output error.
        if (cancel != nullptr && cancel->load())
            throw RenderError (RenderError::Kind::interrupted, "interrupted; the output was not written");
        failOutput ("cannot write " + staged.shownName() + ": its tags could not be written (" + reason + ")");
    };
    const auto check = [&] (bool valid)
    {
        // A read error can also leave the file invalid, so the stream's own reason goes first as
        // the more exact one.
        if (! stream.failure().empty())
            fail (stream.failure());
        if (! valid)
            fail ("TagLib cannot read the file it would tag");
    };
    const auto save = [&] (bool saved)
    {
        // writeBlock() cannot tell TagLib that a write failed, so save() may return true all the
        // same; the stream's record decides.
        if (! stream.failure().empty())
            fail (stream.failure());
        if (! saved)
            fail ("TagLib could not save them");
    };

    switch (format.container)
    {
        case Container::wav:
        {
            // An RF64 file differs from a plain WAV in its first four bytes, so this is known
            // before TagLib parses anything.
            if (stream.readBlock (4) == TagLib::ByteVector ("RF64"))
            {
                // Past 4 GiB JUCE writes RF64, whose chunk sizes TagLib does not know.
                written.notes.push_back ("the tags were not kept: a WAV past 4 GiB (RF64) is written without them");
                return written;
            }
            stream.seek (0); // TagLib reads a file from where its stream stands
            useUtf8ForRiffInfo();
            // The false, here and in the other branches, skips reading the audio properties, which
            // tagging does not need.
            TagLib::RIFF::WAV::File file (&stream, false);
            check (file.isValid());
            writeRiffInfo (*file.InfoTag(), tags, written);
            // Saves the INFO chunk alone; StripOthers drops an ID3v2 chunk, so no second set of
            // tags can disagree with it.
            save (file.save (TagLib::RIFF::WAV::File::Info, TagLib::File::StripOthers));
            break;
        }
        case Container::aiff:
        {
            TagLib::RIFF::AIFF::File file (&stream, false);
            check (file.isValid());
            // An empty set with nothing to clear leaves the file untouched. If the encoder did
            // write tags, the code goes on, and setting an empty property map removes them.
            if (tags.empty() && ! holdsTags (file))
                return written;
            writeId3v2 (*file.tag(), tags, written);
            save (file.save (TagLib::ID3v2::v4));
            break;
        }
        case Container::mp3:
        {
            TagLib::MPEG::File file (&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            check (file.isValid());
            // Asks whether a tag is present, not whether it has fields, so even a tag without
            // readable ones is cleared.
            if (tags.empty() && ! file.hasID3v1Tag() && ! file.hasID3v2Tag() && ! file.hasAPETag())
                return written;
            // `true` creates the tag if the file has none, so the pointer can be dereferenced.
            writeId3v2 (*file.ID3v2Tag (true), tags, written);
            // ID3v1 and APE tags are stripped, leaving ID3v2 as the one set a player can find.
            save (file.save (TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
            break;
        }
        case Container::flac:
        {
            TagLib::FLAC::File file (&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            check (file.isValid());
            // Pictures are not among the properties, so they are asked for separately; a file with
            // only a cover still has something to clear.
            if (tags.empty() && ! holdsTags (file) && file.pictureList().isEmpty())
                return written;
            file.removePictures();
            account (tags, file.xiphComment (true)->setProperties (propertiesOf (tags)), "a Vorbis comment", written);
            for (const auto& p : tags.pictures)
            {
                file.addPicture (flacPictureOf (p));
                ++written.pictures;
            }
            save (file.save());
            break;
        }
        case Container::ogg:
        case Container::opus:
        {
            // The two file types share no typed access to their comment, so it is fetched from the
            // concrete class before the pointer becomes a base one. `comment` belongs to the file
            // and is valid only while `file` lives.
            std::unique_ptr<TagLib::Ogg::File> file;
            TagLib::Ogg::XiphComment* comment = nullptr;
            if (format.container == Container::ogg)
            {
                auto vorbis = std::make_unique<TagLib::Ogg::Vorbis::File> (&stream, false);
                comment = vorbis->tag();
                file = std::move (vorbis);
            }
            else
            {
                auto opus = std::make_unique<TagLib::Ogg::Opus::File> (&stream, false);
                comment = opus->tag();
                file = std::move (opus);
            }
            // tag() can be null when the headers could not be read, and the comment is
            // dereferenced from the next line on.
            check (file->isValid() && comment != nullptr);
            // The encoder's vendor string is not a field, so a comment holding only that counts as
            // empty and stays as it is.
            if (tags.empty() && comment->isEmpty() && comment->pictureList().isEmpty())
                return written;
            comment->removeAllPictures();
            // Replaces the whole set: a field the encoder wrote that is not in `tags` goes.
            account (tags, comment->setProperties (propertiesOf (tags)), "a Vorbis comment", written);
            for (const auto& p : tags.pictures)
            {
                comment->addPicture (flacPictureOf (p));
                ++written.pictures;
            }
            save (file->save());
            break;
        }
    }

    return written;
}

} // namespace render
