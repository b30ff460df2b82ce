// Tags: the input's title, artist, album, date, comment and cover art reach the output in the
// output format's own kind of tag, --tag sets or removes one, --no-tags drops the input's. The
// inputs are tagged by ffmpeg and the outputs read by ffprobe, so neither end is TagLib's word
// about itself.

#include "HashNoise.h"
#include "CommandOutput.h"
#include "RenderToolFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace
{
using kdvtest::commandOutput;
using kdvtest::ffmpegInstalled;

juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName() + "'"; }

// What ffprobe reads of a file: its tags (the container's, and the audio stream's, where Ogg
// keeps them; keys in lower case, as Vorbis comments are written in upper) and whether it
// has an attached picture. One ffprobe call.
struct Probed
{
    std::map<juce::String, juce::String> tags;
    bool picture = false;
};

Probed probe (const juce::File& f)
{
    Probed probed;
    bool video = false;
    for (const auto& line : juce::StringArray::fromLines (commandOutput ("ffprobe -v error -show_entries "
                                                                         "format_tags:stream_tags:stream=codec_type:stream_disposition=attached_pic "
                                                                         + quoted (f))))
    {
        if (line.startsWith ("codec_type="))
            video = line == "codec_type=video";
        else if (line == "[FORMAT]")
            video = false;
        else if (line == "DISPOSITION:attached_pic=1")
            probed.picture = probed.picture || video;
        else if (line.startsWith ("TAG:") && ! video) // a picture's own tags are not the file's
            probed.tags.emplace (line.fromFirstOccurrenceOf ("TAG:", false, false).upToFirstOccurrenceOf ("=", false, false).toLowerCase(),
                                 line.fromFirstOccurrenceOf ("=", false, false));
    }
    return probed;
}

// ffmpeg's MD5 of the bytes of a file's attached picture, as it extracts them; empty when
// ffprobe sees none.
juce::String pictureMd5 (const juce::File& f, const Probed& probed)
{
    if (! probed.picture)
        return {};
    return commandOutput ("ffmpeg -v error -i " + quoted (f) + " -map 0:v:0 -c copy -f md5 -").trim();
}

juce::String tagOf (const std::map<juce::String, juce::String>& tags, const char* key)
{
    const auto it = tags.find (key);
    return it != tags.end() ? it->second : juce::String ("(none)");
}

struct Container
{
    const char* name;       // --format's name
    const char* extension;
    const char* ffmpegArgs; // how ffmpeg writes a tagged input of it; null where it writes no pictures into it
    bool holdsPictures;
};

const Container containers[] = {
    { "mp3",  ".mp3",  "-c:a libmp3lame -c:v copy", true },
    { "flac", ".flac", "-c:a flac -c:v copy -disposition:v attached_pic", true },
    { "aiff", ".aif",  "-c:a pcm_s16be -c:v copy -write_id3v2 1", true },
    { "ogg",  ".ogg",  "-c:a libvorbis", true },  // ffmpeg writes no cover art into Ogg
    { "opus", ".opus", "-c:a libopus", true },
    { "wav",  ".wav",  "-c:a pcm_s24le", false }, // RIFF INFO has no pictures
};

bool ffmpegWritesPictureInto (const Container& c)
{
    return juce::String (c.ffmpegArgs).contains ("-c:v copy");
}

// Accents and a dash, which Latin-1 cannot hold.
const juce::String title = juce::String::fromUTF8 ("Épisode 12 – Zoë");
const juce::String guest = juce::String::fromUTF8 ("Zoë");

class TagTest : public RenderToolTest
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        if (! ffmpegInstalled())
            GTEST_SKIP() << "ffmpeg is not installed";

        writeWav (file ("source.wav"), 2, 48000.0, 48000, [] (int, int i) { return 0.3f * std::sin (0.05f * (float) i); });
        // A noisy picture, so it is large (a quarter of a megabyte) and any changed byte shows; one
        // thread, since geq's random() in several slices repeats itself and the picture then shrinks.
        ASSERT_EQ (std::system (("ffmpeg -v error -f lavfi -i 'nullsrc=s=320x320,geq=lum=random(1)*255:cb=random(2)*255:cr=random(3)*255:threads=1' "
                                 "-frames:v 1 -y " + quoted (file ("cover.png"))).toRawUTF8()), 0);
        coverMd5 = commandOutput ("ffmpeg -v error -i " + quoted (file ("cover.png")) + " -c copy -f md5 -").trim();
        ASSERT_TRUE (coverMd5.startsWith ("MD5="));
    }

    // "from-mp3.mp3" and so on: the source, tagged by ffmpeg with the podcast fields (the
    // title naming the format, so a tag that went to the wrong file shows), a ReplayGain
    // figure and, where ffmpeg can, the cover.
    juce::File taggedInput (const Container& c)
    {
        const auto f = file ("from-" + juce::String (c.name) + c.extension);
        const auto picture = ffmpegWritesPictureInto (c) ? " -i " + quoted (file ("cover.png")) + " -map 0 -map 1" : juce::String();
        const auto command = "ffmpeg -v error -i " + quoted (file ("source.wav")) + picture + " " + c.ffmpegArgs
                           + " -metadata 'title=" + title + " (" + c.name + ")' -metadata 'artist=Ana Host' -metadata 'album=The Show'"
                             " -metadata date=2026-05-01 -metadata 'comment=Recorded live'"
                             " -metadata 'REPLAYGAIN_TRACK_GAIN=-3.20 dB' -y " + quoted (f);
        EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
        return f;
    }

    juce::String coverMd5;
};
} // namespace

//==============================================================================
// Every pair of formats, through batches (one per output format, each file its own tags): the
// podcast fields survive where both formats hold them, the cover art where both hold pictures,
// byte for byte; a picture into a WAV is dropped with a note. What describes the input's
// encoding or loudness (ffmpeg's "encoder" tag, ReplayGain) is not copied.
TEST_F (TagTest, TagsSurviveEveryPairOfFormats)
{
    juce::StringArray inputs;
    for (const auto& c : containers)
        inputs.add (taggedInput (c).getFileName());

    for (const auto& out : containers)
    {
        SCOPED_TRACE (juce::String ("out ") + out.name);
        const auto outDir = juce::String ("out-") + out.name;
        auto args = inputs;
        args.addArray ({ "--out-dir", outDir, "--format", out.name, "--quiet" });
        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        for (const auto& in : containers)
        {
            SCOPED_TRACE (juce::String ("in ") + in.name);
            const auto written = file (outDir).getChildFile ("from-" + juce::String (in.name) + out.extension);
            const auto probed = probe (written);
            const auto& tags = probed.tags;

            EXPECT_EQ (tagOf (tags, "title"), title + " (" + in.name + ")");
            EXPECT_EQ (tagOf (tags, "artist"), "Ana Host");
            EXPECT_EQ (tagOf (tags, "album"), "The Show");
            EXPECT_EQ (tagOf (tags, "date"), "2026-05-01");
            EXPECT_EQ (tagOf (tags, "comment"), "Recorded live");
            EXPECT_FALSE (tagOf (tags, "encoder").startsWith ("Lav")) << "the input's encoder was copied";
            EXPECT_EQ (tagOf (tags, "replaygain_track_gain"), "(none)") << "the input's loudness was copied";

            const bool pictureIn = ffmpegWritesPictureInto (in);
            EXPECT_EQ (pictureMd5 (written, probed), pictureIn && out.holdsPictures ? coverMd5 : juce::String());

            const auto note = "kdv-render: note: \"" + outDir + "/" + written.getFileName()
                            + "\": the cover art was not kept: a WAV's RIFF INFO holds no pictures";
            EXPECT_EQ (run.errLines().contains (note), pictureIn && ! out.holdsPictures) << run.err;
        }
    }
}

//==============================================================================
// --tag sets, replaces or (empty) removes a field; a name no common field has is written as a
// free-form field where the format has them (a Vorbis comment, ID3v2's TXXX) and dropped with
// a note where not (WAV); --no-tags drops the input's fields and pictures, and a --tag with it
// is still written. Single renders into each format, from a fully tagged MP3.
TEST_F (TagTest, TagOptionsSetReplaceAndDrop)
{
    const auto input = taggedInput (containers[0]);

    struct Case
    {
        const char* name;
        juce::StringArray options;
        std::map<juce::String, juce::String> expected; // "(none)" for a field that must be absent
        bool picture;
    };
    const Case cases[] = {
        { "set", { "--tag", "title=New title", "--tag=COMMENT=", "--tag", "podcast_guest=" + guest, "--tag", "year=2027" },
          { { "title", "New title" }, { "artist", "Ana Host" }, { "comment", "(none)" }, { "date", "2027" },
            { "podcast_guest", guest } }, true },
        { "no-tags", { "--no-tags" },
          { { "title", "(none)" }, { "artist", "(none)" }, { "album", "(none)" }, { "date", "(none)" }, { "comment", "(none)" } }, false },
        { "no-tags, one set", { "--no-tags", "--tag", "artist=Guest" },
          { { "title", "(none)" }, { "artist", "Guest" }, { "album", "(none)" } }, false },
    };

    for (const auto& out : containers)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " into " + out.name);
            const auto written = file (juce::String (c.name).replaceCharacters (" ,", "__") + out.extension);
            auto args = juce::StringArray { input.getFileName(), written.getFileName(), "--quiet" };
            args.addArray (c.options);
            const auto run = render (args);
            ASSERT_EQ (run.exitCode, 0) << run.err;

            const auto probed = probe (written);
            const auto& tags = probed.tags;
            for (const auto& [key, value] : c.expected)
            {
                // WAV keeps only the fields RIFF INFO has, and says so.
                const bool freeForm = key == "podcast_guest";
                const auto expected = freeForm && ! out.holdsPictures ? juce::String ("(none)") : value;
                EXPECT_EQ (tagOf (tags, key.toRawUTF8()), expected) << key;
                if (freeForm)
                {
                    EXPECT_EQ (run.errLines ("note").contains ("kdv-render: note: \"" + written.getFileName()
                                                               + "\": PODCAST_GUEST was not kept: a WAV's RIFF INFO has no field for it"),
                               ! out.holdsPictures) << run.err;
                }
            }

            EXPECT_EQ (pictureMd5 (written, probed), c.picture && out.holdsPictures ? coverMd5 : juce::String());
        }
    }
}

//==============================================================================
// A KEY no format can take is refused before anything is read.
TEST_F (TagTest, AKeyNoFormatTakesIsRefused)
{
    const auto input = taggedInput (containers[5]);

    for (const auto& tag : { juce::String ("title"), juce::String ("=x"), juce::String::fromUTF8 ("tïtle=x") })
    {
        SCOPED_TRACE (tag);
        const auto run = render ({ input.getFileName(), "out.flac", "--tag", tag });
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.err.startsWith ("kdv-render: error: --tag: \"" + tag + "\" is not KEY=VALUE")) << run.err;
        EXPECT_FALSE (file ("out.flac").exists());
    }
}

//==============================================================================
// Pipes carry tags: standard output gets them as a file does (the render is complete before a
// byte is sent), and standard input's are read from its copy.
TEST_F (TagTest, PipesCarryTags)
{
    const auto input = taggedInput (containers[1]);
    const auto piped = file ("piped.mp3");
    const auto fd = ::open (piped.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    const auto toStdout = wait (start ({ input.getFileName(), "-", "--format", "mp3", "--quiet" }, -1, fd));
    ::close (fd);
    ASSERT_EQ (toStdout.exitCode, 0) << toStdout.err;

    standardInput = input;
    const auto fromStdin = render ({ "-", "from-stdin.mp3", "--quiet" });
    ASSERT_EQ (fromStdin.exitCode, 0) << fromStdin.err;

    for (const auto& written : { piped, file ("from-stdin.mp3") })
    {
        SCOPED_TRACE (written.getFileName());
        const auto probed = probe (written);
        EXPECT_EQ (tagOf (probed.tags, "title"), title + " (flac)");
        EXPECT_EQ (pictureMd5 (written, probed), coverMd5);
    }
}

//==============================================================================
// Tags that cannot be written are that file's error, naming it and the system's reason, and
// nothing is committed: here the file-size limit (ulimit -f) lets the audio through but not
// the quarter-megabyte cover after it.
TEST_F (TagTest, ATagWriteFailureCommitsNothing)
{
    const auto input = taggedInput (containers[1]);
    ASSERT_EQ (render ({ input.getFileName(), "untagged.flac", "--no-tags", "--quiet" }).exitCode, 0);
    const auto limitKiB = file ("untagged.flac").getSize() / 1024 + 64;

    const auto command = "cd " + quoted (dir) + " && bash -c \"trap '' XFSZ; ulimit -f " + juce::String (limitKiB) + "; exec '"
                       + KDV_RENDER_TOOL + "' " + input.getFileName() + " out.flac --quiet\" 2> err.txt";
    const auto status = std::system (command.toRawUTF8());
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);
    EXPECT_EQ (file ("err.txt").loadFileAsString().trim(),
               "kdv-render: error: cannot write \"" + file ("out.flac").getFullPathName() + "\": its tags could not be written (File too large)");
    EXPECT_FALSE (file ("out.flac").exists());
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
}

//==============================================================================
// Tags go in front of the audio in MP3 and FLAC, so the whole file moves up to make room, a
// block at a time: a file of many blocks (a minute of noise) decodes, tagged,
// to exactly the audio of the same render untagged.
TEST_F (TagTest, TagsInFrontOfALongFileLeaveItsAudioAsItWas)
{
    writeWav (file ("noise.wav"), 2, 48000.0, 60 * 48000, [] (int ch, int i) { return 0.5f * kdvtest::noise (ch, i); });
    const auto decodedMd5 = [this] (const juce::String& name)
    {
        return commandOutput ("ffmpeg -v error -i " + quoted (file (name)) + " -map 0:a -f md5 -").trim();
    };

    for (const auto* extension : { ".flac", ".mp3" })
    {
        SCOPED_TRACE (extension);
        const auto tagged = juce::String ("tagged") + extension, untagged = juce::String ("untagged") + extension;
        // An MP3 at the highest rate, so it is as many blocks long.
        const auto rate = juce::String (extension) == ".mp3" ? juce::StringArray { "--bitrate", "320" } : juce::StringArray();
        auto args = juce::StringArray { "noise.wav", untagged, "--quiet" };
        args.addArray (rate);
        ASSERT_EQ (render (args).exitCode, 0);
        args.set (1, tagged);
        args.addArray ({ "--tag", "title=Noise", "--tag", "artist=" + guest });
        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        EXPECT_GT (file (untagged).getSize(), 2 << 20); // more than two of the blocks moved
        EXPECT_GT (file (tagged).getSize(), file (untagged).getSize());
        EXPECT_TRUE (decodedMd5 (tagged).startsWith ("MD5="));
        EXPECT_EQ (decodedMd5 (tagged), decodedMd5 (untagged));
        EXPECT_EQ (tagOf (probe (file (tagged)).tags, "artist"), guest);
    }
}
