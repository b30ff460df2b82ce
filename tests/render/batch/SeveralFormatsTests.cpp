// One batch into several formats (--format mp3,flac): each input rendered to each format as a
// batch into that format alone would, each output finished on its own, with its own row and
// JSON line. Judged by ffmpeg (its decode and its EBU R128 meter) and libebur128.

#include "FileLoudness.h"
#include "CommandOutput.h"
#include "RenderToolFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
using kdvtest::commandOutput;
using kdvtest::ffmpegInstalled;

juce::String decodedMd5 (const juce::File& f)
{
    return commandOutput ("ffmpeg -v error -i '" + f.getFullPathName() + "' -f md5 -").trim();
}

juce::String codecOf (const juce::File& f)
{
    return commandOutput ("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 '"
                          + f.getFullPathName() + "'").trim();
}

// ffmpeg's integrated loudness and true peak of a file, as its ebur128 filter reads them.
std::pair<double, double> ffmpegLoudness (const juce::File& f)
{
    const auto text = commandOutput ("ffmpeg -nostdin -hide_banner -nostats -i '" + f.getFullPathName()
                                     + "' -af ebur128=peak=true -f null - 2>&1");
    const auto summary = text.fromLastOccurrenceOf ("Summary:", false, false);
    return { summary.fromFirstOccurrenceOf ("I:", false, false).trim().getDoubleValue(),
             summary.fromLastOccurrenceOf ("True peak:", false, false).fromFirstOccurrenceOf ("Peak:", false, false).trim().getDoubleValue() };
}

// Speech-like bursts, loud and quiet, so the compressor and the finish both have work.
float bursts (int ch, int i, double rate)
{
    const double t = i / rate;
    const double amplitude = std::fmod (t, 0.8) < 0.5 ? 0.5 : 0.03;
    return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * (180.0 + 90.0 * ch) * t)
                    * (0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t)));
}

class SeveralFormatsTest : public RenderToolTest
{
protected:
    void writeInputs()
    {
        writeWav (file ("a.wav"), 2, 48000.0, 5 * 48000, [] (int ch, int i) { return bursts (ch, i, 48000.0); });
        writeAudio (file ("b.flac"), Format::flac, 1, 44100.0, 16, 4 * 44100, [] (int ch, int i) { return bursts (ch, i + 300, 44100.0); });
    }
};

// The podcast's command: every input to an MP3 and a FLAC archive, each at -16 LUFS under
// -1 dBTP as ffmpeg and libebur128 read them, each the audio a batch into that format alone
// writes, reported one line per output in the inputs' order and then the formats'.
TEST_F (SeveralFormatsTest, EachInputIsRenderedToEachFormatAndFinishedOnItsOwn)
{
    if (! ffmpegInstalled())
        GTEST_SKIP() << "ffmpeg is not installed";

    writeInputs();
    const juce::StringArray finish { "--preset", "Podcast voice", "--loudness", "-16" };

    auto args = juce::StringArray { "a.wav", "b.flac", "--out-dir", "out", "--format", "mp3,flac", "--json" };
    args.addArray (finish);
    const auto run = render (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto lines = juce::StringArray::fromLines (run.out.trimEnd());
    ASSERT_EQ (lines.size(), 4) << run.out;
    const char* expected[][3] { { "a.wav", "out/a.mp3", "mp3" }, { "a.wav", "out/a.flac", "flac" },
                                { "b.flac", "out/b.mp3", "mp3" }, { "b.flac", "out/b.flac", "flac" } };

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (lines[i]);
        juce::var object;
        ASSERT_TRUE (juce::JSON::parse (lines[i], object).wasOk());
        EXPECT_EQ (object["file"].toString(), expected[i][0]);
        EXPECT_EQ (object["out"].toString(), expected[i][1]);
        EXPECT_EQ (object["format"].toString(), expected[i][2]);
        EXPECT_EQ (object["status"].toString(), "rendered");
        EXPECT_NEAR ((double) object["output"]["integrated_lufs"], -16.0, 0.1);

        const auto written = file (expected[i][1]);
        EXPECT_EQ (codecOf (written), expected[i][2]);
        const auto [lufs, truePeak] = ffmpegLoudness (written);
        EXPECT_NEAR (lufs, -16.0, 0.15) << "ffmpeg's reading";
        EXPECT_LE (truePeak, -1.0 + 0.05) << "ffmpeg's reading";
        if (juce::String (expected[i][2]) == "flac")
        {
            const auto reference = kdvtest::libebur128Figures (written);
            EXPECT_NEAR (reference.integratedLufs, -16.0, 0.1);
            EXPECT_LE (reference.truePeakDbtp, -1.0 + 0.02);
        }
    }

    // The same audio as a batch into each format alone.
    for (const auto* format : { "mp3", "flac" })
    {
        SCOPED_TRACE (format);
        auto alone = juce::StringArray { "a.wav", "b.flac", "--out-dir", juce::String ("alone-") + format, "--format", format, "--quiet" };
        alone.addArray (finish);
        ASSERT_EQ (render (alone).exitCode, 0);
        for (const auto* name : { "a", "b" })
        {
            const auto leaf = juce::String (name) + "." + format;
            EXPECT_EQ (decodedMd5 (file ("out/" + leaf)), decodedMd5 (file (juce::String ("alone-") + format + "/" + leaf))) << leaf;
        }
    }

    // The table has a row per output, with its format.
    args.removeString ("--json");
    args.add ("-y");
    const auto table = render (args);
    ASSERT_EQ (table.exitCode, 0) << table.err;
    EXPECT_TRUE (table.out.contains ("4 files, 4 rendered, 0 failed")) << table.out;
    int rows = 0;
    for (const auto& line : juce::StringArray::fromLines (table.out))
    {
        auto cells = juce::StringArray::fromTokens (line.trim(), " ", "");
        cells.removeEmptyStrings();
        if (cells.size() > 2 && (cells[0] == "a.wav" || cells[0] == "b.flac"))
        {
            EXPECT_TRUE (cells[1] == "mp3" || cells[1] == "flac") << line;
            ++rows;
        }
    }
    EXPECT_EQ (rows, 4) << table.out;
}

// The formats are read before anything starts: a name kdv-render does not write, one format
// twice (by either of its names), an option none of them takes, a list where one OUT is
// written, and two inputs that would write one output are refused, and nothing is written.
TEST_F (SeveralFormatsTest, AListThatCannotBeWrittenIsRefusedBeforeAnything)
{
    writeInputs();
    ASSERT_TRUE (file ("sub").createDirectory());
    ASSERT_TRUE (file ("a.wav").copyFileTo (file ("sub/a.aiff")));

    const struct
    {
        juce::StringArray args;
        std::vector<const char*> messageParts;
    } cases[] {
        { { "a.wav", "--out-dir", "out", "--format", "mp3,m4a" }, { "\"m4a\"", "not a format" } },
        { { "a.wav", "--out-dir", "out", "--format", "mp3", "--format", "mp3" }, { "mp3 twice" } },
        { { "a.wav", "--out-dir", "out", "--format", "wav,wave" }, { "wav twice" } },
        { { "a.wav", "--out-dir", "out", "--format", "mp3," }, { "empty format" } },
        { { "a.wav", "--out-dir", "out", "--format", "mp3,ogg", "--bits", "16" }, { "--bits", "lossless" } },
        { { "a.wav", "--out-dir", "out", "--format", "flac,mp3", "--float" }, { "--float", "wav" } },
        { { "a.wav", "--out-dir", "out", "--format", "flac,ogg", "--bitrate", "128" }, { "--bitrate", "mp3" } },
        { { "a.wav", "-", "--format", "mp3,flac" }, { "one format", "--out-dir" } },
        { { "a.wav", "sub/a.aiff", "--out-dir", "out", "--format", "mp3,flac" }, { "\"a.wav\" and \"sub/a.aiff\"", "out/a.mp3" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = render (c.args);
        EXPECT_EQ (run.exitCode, 2) << run.err;
        EXPECT_EQ (run.errLines().size(), 1) << run.err;
        for (const auto* part : c.messageParts)
            EXPECT_TRUE (run.err.contains (part)) << "missing \"" << part << "\" in: " << run.err;
        EXPECT_FALSE (file ("out").exists());
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
    }

    // Each option goes to the formats that hold it: 16-bit FLAC beside a 128 kb/s MP3.
    const auto mixed = render ({ "a.wav", "--out-dir", "out", "--format", "flac,mp3", "--bits", "16", "--bitrate", "128", "--json" });
    ASSERT_EQ (mixed.exitCode, 0) << mixed.err;
    EXPECT_EQ (readAudio (file ("out/a.flac")).bitsPerSample, 16);
    EXPECT_TRUE (file ("out/a.mp3").existsAsFile());
}

} // namespace
