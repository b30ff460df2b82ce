// README promises that only the whole tool can show: a render to standard output that fails
// part-way sends nothing, standard input carries any format a file can, a batch writes the
// format --format names, the ends of the rate range render, and the progress bars show on a
// terminal. Judged where possible by tools the project did not write: ffmpeg made the inputs
// and ffprobe reads the outputs, libebur128 measures them.

#include "FileLoudness.h"
#include "CommandOutput.h"
#include "RenderToolFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{
using kdvtest::commandOutput;
using kdvtest::ffmpegInstalled;

// What ffprobe reads in a file's first audio stream: "codec_name", "sample_rate", "channels",
// "duration_ts" and the container's "format_name".
std::map<juce::String, juce::String> probe (const juce::File& f)
{
    std::map<juce::String, juce::String> fields;
    const auto text = commandOutput ("ffprobe -v error -select_streams a:0 -show_entries "
                                     "stream=codec_name,sample_rate,channels,duration_ts:format=format_name -of default=nw=1 '"
                                     + f.getFullPathName() + "'");
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains ("="))
            fields[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
    return fields;
}

// ffmpeg's MD5 of the audio it decodes from a file.
juce::String decodedMd5 (const juce::File& f)
{
    return commandOutput ("ffmpeg -v error -i '" + f.getFullPathName() + "' -f md5 -").trim();
}

bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    return a.loadFileAsData (x) && b.loadFileAsData (y) && x.getSize() > 0 && x == y;
}

float testSignal (int channel, int i, double rate)
{
    // A 440 Hz tone (below every rate's Nyquist frequency) that is loud for half of each second,
    // and not so loud that the render clips.
    const auto t = i / rate;
    return (float) ((std::fmod (t, 1.0) < 0.5 ? 0.3 : 0.02) * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t + channel));
}

class PromiseTest : public RenderToolTest
{
protected:
    void writeInput (const juce::String& name, double rate = 48000.0, int seconds = 1)
    {
        writeWav (file (name), 2, rate, (int) rate * seconds, [rate] (int ch, int i) { return testSignal (ch, i, rate); });
    }
};

//==============================================================================
// A render to standard output is staged whole before a byte is sent, so one that fails after
// it has started writing sends nothing: a stream found damaged half-way, an interrupt.
TEST_F (PromiseTest, ARenderToStandardOutputThatFailsPartWaySendsNothing)
{
    writeAudio (file ("in.flac"), Format::flac, 2, 48000.0, 16, 4 * 48000, [] (int ch, int i) { return testSignal (ch, i, 48000.0); });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("in.flac").loadFileAsData (bytes));
    for (size_t i = bytes.getSize() * 3 / 4; i < bytes.getSize() * 3 / 4 + 16; ++i)
        bytes[i] = (char) (bytes[i] ^ 0x5a);
    ASSERT_TRUE (file ("damaged.flac").replaceWithData (bytes.getData(), bytes.getSize()));

    for (const auto* format : { "wav", "flac" })
    {
        SCOPED_TRACE (format);

        // Damaged three quarters of the way in: found by the decoder while the output is written.
        const auto damaged = render ({ "damaged.flac", "-", "--format", format });
        EXPECT_EQ (damaged.exitCode, 1) << damaged.err;
        EXPECT_TRUE (damaged.err.contains ("the FLAC stream is damaged near ")) << damaged.err;
        EXPECT_GT (damaged.err.fromFirstOccurrenceOf ("damaged near ", false, false).getDoubleValue(), 1.0)
            << "not found part-way: " << damaged.err;
        EXPECT_TRUE (damaged.out.isEmpty()) << damaged.out.length() << " bytes sent";

        // Interrupted (SIGINT, as Ctrl-C) from inside, once the output is being written.
        const auto interrupted = wait (start ({ "in.flac", "-", "--format", format }, interruptAtWritesInto (1)));
        EXPECT_EQ (interrupted.exitCode, 130) << interrupted.err;
        EXPECT_EQ (partialFilesWrittenBeforeTheInterrupt().size(), 1);
        EXPECT_TRUE (interrupted.out.isEmpty()) << interrupted.out.length() << " bytes sent";

        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();
    }

    // The same render untouched does send the file.
    EXPECT_FALSE (render ({ "in.flac", "-", "--format", "wav" }).out.isEmpty());
}

//==============================================================================
// Standard input takes any format a named file can be, not only a WAV: the render is the
// same, byte for byte. The streams are made by ffmpeg.
TEST_F (PromiseTest, StandardInputTakesEveryFormatANamedFileCan)
{
    if (! ffmpegInstalled())
        GTEST_SKIP() << "ffmpeg is not installed";

    writeInput ("in.wav");
    const std::pair<const char*, const char*> streams[] = {
        { "in.flac", "-c:a flac" }, { "in.aif", "-c:a pcm_s16be" }, { "in.mp3", "-c:a libmp3lame -b:a 192k" },
        { "in.ogg", "-c:a libvorbis" }, { "in.opus", "-c:a libopus" }, { "in.w64", "-c:a pcm_s24le" },
        { "in.caf", "-c:a pcm_s24le" },
    };

    for (const auto& [name, codec] : streams)
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (std::system (("ffmpeg -v error -y -i '" + file ("in.wav").getFullPathName() + "' " + codec + " '"
                                 + file (name).getFullPathName() + "'").toRawUTF8()), 0);

        const auto named = render ({ name, "named.wav", "--overwrite" });
        ASSERT_EQ (named.exitCode, 0) << named.err;

        standardInput = file (name);
        const auto piped = render ({ "-", "piped.wav", "--overwrite" });
        standardInput = juce::File();
        ASSERT_EQ (piped.exitCode, 0) << piped.err;
        EXPECT_TRUE (sameBytes (file ("piped.wav"), file ("named.wav")));
    }
}

//==============================================================================
// A batch writes the format --format names, under that format's extension: the same audio a
// single render to that name writes, as ffmpeg decodes it, and what ffprobe reads as that format.
TEST_F (PromiseTest, ABatchWritesTheFormatItIsAskedFor)
{
    if (! ffmpegInstalled())
        GTEST_SKIP() << "ffprobe is not installed";

    writeInput ("a.wav");
    writeInput ("b.wav");

    struct Expected { const char* format; const char* extension; const char* codec; };
    for (const auto& e : { Expected { "flac", ".flac", "flac" }, Expected { "aiff", ".aif", "pcm_s24be" },
                           Expected { "mp3", ".mp3", "mp3" }, Expected { "ogg", ".ogg", "vorbis" },
                           Expected { "opus", ".opus", "opus" } })
    {
        SCOPED_TRACE (e.format);
        const auto outDir = juce::String ("out-") + e.format;
        const auto batch = render ({ "a.wav", "b.wav", "--out-dir", outDir, "--format", e.format, "--quiet" });
        ASSERT_EQ (batch.exitCode, 0) << batch.err;

        // Exactly the two files, under the format's extension.
        juce::StringArray written;
        for (const auto& f : file (outDir).findChildFiles (juce::File::findFiles, false, "*"))
            written.add (f.getFileName());
        written.sort (false);
        EXPECT_EQ (written, juce::StringArray (juce::String ("a") + e.extension, juce::String ("b") + e.extension));

        for (const auto* input : { "a", "b" })
        {
            const auto output = file (outDir).getChildFile (input + juce::String (e.extension));
            const auto single = file (juce::String ("single-") + input + e.extension);
            ASSERT_EQ (render ({ input + juce::String (".wav"), single.getFileName(), "--quiet" }).exitCode, 0);
            // The same audio (an Ogg stream's serial number is drawn afresh for every file).
            EXPECT_EQ (decodedMd5 (output), decodedMd5 (single)) << output.getFileName() << " differs from a single render";
            EXPECT_TRUE (decodedMd5 (output).startsWith ("MD5=")) << output.getFileName();

            const auto probed = probe (output);
            EXPECT_EQ (probed.count ("codec_name") ? probed.at ("codec_name") : "", e.codec);
            EXPECT_EQ (probed.count ("sample_rate") ? probed.at ("sample_rate") : "", "48000");
            EXPECT_EQ (probed.count ("channels") ? probed.at ("channels") : "", "2");
        }
    }
}

//==============================================================================
using kdvtest::libebur128Figures;

// "8 kHz to 384 kHz": both ends render, at their own rate and length, compressed, with figures
// libebur128 agrees with; a rate just beyond either end is refused, and nothing is written.
TEST_F (PromiseTest, TheEndsOfTheRateRangeRender)
{
    if (! ffmpegInstalled())
        GTEST_SKIP() << "ffprobe is not installed";

    for (const double rate : { 8000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        writeInput ("in.wav", rate, 4);

        const auto run = render ({ "in.wav", "out.wav", "--json", "--overwrite" });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto probed = probe (file ("out.wav"));
        EXPECT_EQ (probed.count ("sample_rate") ? probed.at ("sample_rate") : "", juce::String ((int) rate));
        EXPECT_EQ (probed.count ("duration_ts") ? probed.at ("duration_ts") : "", juce::String ((int) rate * 4));

        juce::var json;
        ASSERT_TRUE (juce::JSON::parse (run.out.trim(), json).wasOk()) << run.out;
        EXPECT_GT ((double) json["gain_reduction"]["max_db"], 2.0) << "nothing was compressed";

        const auto written = libebur128Figures (file ("out.wav"));
        EXPECT_NEAR ((double) json["output"]["integrated_lufs"], written.integratedLufs, 0.01);
        // The two true peaks are measured differently here: the tool oversamples 8 times at
        // every rate, libebur128 4 times below 96 kHz and not at all from 192 kHz. At 8 kHz
        // they were 0.07 dB apart.
        EXPECT_NEAR ((double) json["output"]["true_peak_dbtp"], written.truePeakDbtp, 0.1);
        EXPECT_GE ((double) json["output"]["true_peak_dbtp"], (double) json["output"]["peak_dbfs"]);
        EXPECT_NEAR ((double) json["input"]["integrated_lufs"], libebur128Figures (file ("in.wav")).integratedLufs, 0.01);
    }

    for (const double rate : { 7999.0, 384001.0 })
    {
        SCOPED_TRACE (rate);
        writeWav (file ("beyond.wav"), 2, rate, 8000, [] (int, int i) { return 0.1f * (float) std::sin (0.1 * i); });
        const auto run = render ({ "beyond.wav", "out-beyond.wav" });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.err.contains ("is outside 8000 to 384000 Hz")) << run.err;
        EXPECT_FALSE (file ("out-beyond.wav").exists());
    }
}

//==============================================================================
// A pseudo-terminal the tool's stderr is connected to; the test reads what it shows.
struct Terminal
{
    int master = -1, replica = -1;

    Terminal()
    {
        master = ::posix_openpt (O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt (master) == 0 && ::unlockpt (master) == 0)
            replica = ::open (::ptsname (master), O_RDWR | O_NOCTTY);
    }

    ~Terminal()
    {
        closeReplica();
        if (master >= 0)
            ::close (master);
    }

    // The tool holds its own copy of the replica: the test's is closed once the tool started,
    // so reading ends when the tool has closed its stderr.
    void closeReplica()
    {
        if (replica >= 0)
            ::close (replica);
        replica = -1;
    }

    // Reads what the terminal shows until `enough` says so or the tool closed it.
    juce::String readUntil (const std::function<bool (const juce::String&)>& enough)
    {
        std::string shown;
        char buffer[4096];

        // What was read may end inside a character: only whole ones are decoded.
        const auto whole = [&shown]
        {
            auto end = shown.size();
            for (size_t back = 1; back <= 3 && back <= shown.size(); ++back)
            {
                const auto c = (unsigned char) shown[shown.size() - back];
                if ((c & 0xc0) == 0x80)
                    continue; // a continuation byte: look further back for its lead
                const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
                if (length > back)
                    end = shown.size() - back;
                break;
            }
            return juce::String::fromUTF8 (shown.data(), (int) end);
        };

        while (! enough (whole()))
        {
            const auto got = ::read (master, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            shown.append (buffer, (size_t) got);
        }

        return whole();
    }

    juce::String readToTheEnd() { return readUntil ([] (const juce::String&) { return false; }); }
};

// A single render draws its bar on a terminal (from the start to 100 %) and erases it at the
// end; the summary goes to stdout, not to the terminal; --quiet draws nothing.
TEST_F (PromiseTest, ASingleRenderShowsItsProgressBarOnATerminal)
{
    writeInput ("in.wav", 48000.0, 2);

    for (const bool quiet : { false, true })
    {
        SCOPED_TRACE (quiet ? "quiet" : "not quiet");
        Terminal terminal;
        ASSERT_GE (terminal.replica, 0) << "no pseudo-terminal";
        standardError = terminal.replica;
        const auto pid = start (quiet ? juce::StringArray { "in.wav", "out.wav", "--overwrite", "--quiet" }
                                      : juce::StringArray { "in.wav", "out.wav", "--overwrite" });
        standardError = -1;
        terminal.closeReplica();
        const auto shown = terminal.readToTheEnd();
        const auto run = wait (pid);
        ASSERT_EQ (run.exitCode, 0) << shown;

        if (quiet)
        {
            EXPECT_TRUE (shown.isEmpty()) << shown;
            EXPECT_TRUE (run.out.isEmpty()) << run.out;
            continue;
        }

        EXPECT_TRUE (shown.startsWith ("\r  rendering [")) << shown;
        EXPECT_TRUE (shown.contains ("\r  rendering [##############################] 100%  ")) << shown;
        EXPECT_TRUE (shown.endsWith ("\r\033[K")) << "the bar was not erased: " << shown;
        EXPECT_FALSE (shown.contains ("output")) << "the summary went to the terminal";
        EXPECT_TRUE (run.out.contains ("in.wav -> out.wav")) << run.out;
        EXPECT_FALSE (run.out.contains ("rendering [")) << run.out;
    }
}

// A batch on a terminal shows a bar for each file being rendered and one for the batch. The
// jobs are held at their first write until the test has seen the bars, then let go.
TEST_F (PromiseTest, ABatchShowsABarPerRunningFileAndOneForTheBatchOnATerminal)
{
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        writeInput (name);

    Terminal terminal;
    ASSERT_GE (terminal.replica, 0) << "no pseudo-terminal";
    const auto release = file ("release");
    standardError = terminal.replica;
    const auto pid = start ({ "a.wav", "b.wav", "c.wav", "--out-dir", "out", "--jobs", "2" },
                            { "LD_PRELOAD=" KDV_WRITE_GATE, "KDV_GATE_HOLD_UNTIL=" + release.getFullPathName().toStdString() });
    standardError = -1;
    terminal.closeReplica();

    const auto barsOfTwoRunningFiles = [] (const juce::String& text)
    {
        return text.contains ("  a.wav ") && text.contains ("  b.wav ") && text.contains ("  all 3 files ");
    };

    // Read until both bars show, or the batch's bar has been drawn so often without them that
    // they never will.
    const auto whileHeld = terminal.readUntil ([&] (const juce::String& text)
    {
        int batchBars = 0;
        for (auto at = text.indexOf ("  all 3 files "); at >= 0; at = text.indexOf (at + 1, "  all 3 files "))
            ++batchBars;
        return barsOfTwoRunningFiles (text) || batchBars >= 50;
    });
    release.create();
    const auto shown = whileHeld + terminal.readToTheEnd();
    const auto run = wait (pid);
    ASSERT_EQ (run.exitCode, 0) << shown;

    ASSERT_TRUE (barsOfTwoRunningFiles (whileHeld)) << shown;
    for (const auto& line : juce::StringArray::fromLines (whileHeld))
        if (line.contains (".wav ") || line.contains ("all 3 files"))
        {
            EXPECT_TRUE (line.contains (" [") && line.contains ("%")) << "not a bar: " << line;
        }
    EXPECT_TRUE (shown.contains ("  all 3 files")) << shown;
    EXPECT_TRUE (shown.endsWith ("\r\033[J")) << "the bars were not erased: " << shown;

    // The table went to stdout, with no bar in it.
    EXPECT_TRUE (run.out.contains ("c.wav")) << run.out;
    EXPECT_FALSE (run.out.contains ("all 3 files")) << run.out;
}
} // namespace

namespace
{
// The percentages the batch's bar showed, in the order drawn.
std::vector<int> batchPercentages (const juce::String& shown, const juce::String& batchLabel)
{
    std::vector<int> drawn;
    for (auto at = shown.indexOf (batchLabel); at >= 0; at = shown.indexOf (at + 1, batchLabel))
        drawn.push_back (shown.substring (at).fromFirstOccurrenceOf ("] ", false, false).upToFirstOccurrenceOf ("%", false, false)
                             .trim().getIntValue());
    return drawn;
}

// A single render's bar names each phase as it comes: the compressor's pass, the loudness
// finish (encoding a lossy file as it goes) and the decode of the file written. A batch's
// bars do too, and its own bar never goes back, though its files end out of order (a long one
// first, beside short ones on a second job) and each goes through several phases.
TEST_F (PromiseTest, TheBarsNameEachPhaseAndTheBatchBarNeverGoesBack)
{
    // Long enough that its compressor's pass outlasts the bars' 100 ms between draws, on a
    // fast machine too.
    writeInput ("long.wav", 48000.0, 120);
    for (const auto* name : { "b.wav", "c.wav", "d.wav" })
        writeInput (name, 48000.0, 3);

    {
        Terminal terminal;
        ASSERT_GE (terminal.replica, 0) << "no pseudo-terminal";
        standardError = terminal.replica;
        const auto pid = start ({ "long.wav", "long.mp3", "--loudness", "-16" });
        standardError = -1;
        terminal.closeReplica();
        const auto shown = terminal.readToTheEnd();
        ASSERT_EQ (wait (pid).exitCode, 0) << shown;

        const auto rendering = shown.indexOf ("\r  rendering ["), finish = shown.indexOf ("\r  finish    ["),
                   decoding = shown.indexOf ("\r  decoding  [");
        EXPECT_GE (rendering, 0) << shown;
        EXPECT_GT (finish, rendering) << shown;
        EXPECT_GT (decoding, finish) << shown;
        EXPECT_TRUE (shown.substring (finish, decoding).contains ("encoding")) << shown;
        EXPECT_TRUE (shown.endsWith ("\r\033[K")) << "the bar was not erased: " << shown;
    }

    Terminal terminal;
    ASSERT_GE (terminal.replica, 0) << "no pseudo-terminal";
    standardError = terminal.replica;
    const auto pid = start ({ "long.wav", "b.wav", "c.wav", "d.wav", "--out-dir", "out", "--jobs", "2", "--format", "mp3",
                              "--loudness", "-16" });
    standardError = -1;
    terminal.closeReplica();
    const auto shown = terminal.readToTheEnd();
    ASSERT_EQ (wait (pid).exitCode, 0) << shown;

    const auto drawn = batchPercentages (shown, "  all 4 files ");
    ASSERT_GE (drawn.size(), 3u) << shown;
    for (size_t i = 1; i < drawn.size(); ++i)
        EXPECT_GE (drawn[i], drawn[i - 1]) << "the batch's bar went back, draw " << i << ":\n" << shown;
    EXPECT_TRUE (shown.contains (" rendering ") && shown.contains (" finish ")) << shown;
}

// The summary's wall time is told phase by phase, and the parts add up to it: opening the
// input, the compressor's pass, the loudness finish with its encoding, the decode of the
// file written, and a small rest. (A lossy file with a target once left most of it untold.)
TEST_F (PromiseTest, TheWallTimeAddsUpPhaseByPhase)
{
    writeInput ("in.wav", 48000.0, 20);
    const auto run = render ({ "in.wav", "out.mp3", "--loudness", "-16" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    juce::String row, speed;
    for (const auto& line : juce::StringArray::fromLines (run.out))
    {
        if (line.trim().startsWith ("wall time "))
            row = line.trim().fromFirstOccurrenceOf ("wall time ", false, false).trim();
        if (line.trim().startsWith ("speed "))
            speed = line;
    }
    ASSERT_TRUE (row.isNotEmpty()) << run.out;

    const auto whole = row.upToFirstOccurrenceOf (" s = ", false, false).getDoubleValue();
    EXPECT_NEAR (whole, speed.fromFirstOccurrenceOf ("(", false, false).getDoubleValue(), 0.005) << "the speed row's wall time differs:\n" << run.out;

    // The parts, their details in brackets left out: "rendering 1.10", ..., "the rest 0.06".
    auto parts = row.fromFirstOccurrenceOf (" s = ", false, false);
    while (parts.contains ("("))
        parts = parts.upToFirstOccurrenceOf (" (", false, false) + parts.fromFirstOccurrenceOf (")", false, false);
    double sum = 0.0, rest = -1.0;
    juce::StringArray names;
    for (const auto& part : juce::StringArray::fromTokens (parts, "+", ""))
    {
        const auto number = part.trim().fromLastOccurrenceOf (" ", false, false).getDoubleValue();
        names.add (part.trim().upToLastOccurrenceOf (" ", false, false));
        sum += number;
        if (names[names.size() - 1] == "the rest")
            rest = number;
    }

    EXPECT_NEAR (sum, whole, 0.005) << row;
    for (const auto* phase : { "opening", "rendering", "finish", "decoding the file written", "the rest" })
        EXPECT_TRUE (names.contains (phase)) << phase << " missing in: " << row;
    EXPECT_TRUE (row.contains ("encoding")) << row;
    EXPECT_GE (rest, 0.0) << row;
    EXPECT_LE (rest, std::max (0.1, 0.1 * whole)) << "too much of the wall time is not told: " << row;
}
} // namespace
