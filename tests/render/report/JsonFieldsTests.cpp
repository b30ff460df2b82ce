// What a script reads in the JSON besides the figures: the written file's format, rate,
// channels, length and bit rate, checked against what ffprobe and ffmpeg read in the file
// itself, and the settings the render used.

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

// ffprobe's entries ("stream=sample_rate,channels") of a file's first audio stream, by name.
std::map<juce::String, juce::String> probe (const juce::File& f, const juce::String& entries)
{
    std::map<juce::String, juce::String> fields;
    const auto text = commandOutput ("ffprobe -v error -select_streams a:0 -show_entries " + entries + " -of default=nw=1 '"
                                     + f.getFullPathName() + "'");
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains ("="))
            fields[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
    return fields;
}

// The frames ffmpeg decodes from a file, counted in the raw samples it writes.
juce::int64 framesFfmpegDecodes (const juce::File& f, int channels)
{
    const auto bytes = commandOutput ("ffmpeg -v error -i '" + f.getFullPathName() + "' -f s16le -acodec pcm_s16le - | wc -c");
    return bytes.trim().getLargeIntValue() / (2 * channels);
}

juce::var parse (const juce::String& line)
{
    juce::var object;
    EXPECT_TRUE (juce::JSON::parse (line, object).wasOk()) << line;
    return object;
}

float speech (int channel, int i)
{
    const double t = i / 48000.0;
    return (float) ((std::fmod (t, 0.7) < 0.4 ? 0.4 : 0.03) * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 50 * channel) * t));
}

class JsonFieldsTest : public RenderToolTest
{
};

//==============================================================================
// Each output format's description in the JSON is what ffprobe reads in the written file:
// format, rate, channels, length (a lossy file's as ffmpeg decodes it), bits per sample of a
// lossless file and bit rate of a lossy one (an MP3's as its frames say, an Ogg Vorbis or
// Opus file's average as ffprobe gives the file's).
TEST_F (JsonFieldsTest, TheWrittenFilesDescriptionIsWhatFfprobeReadsInIt)
{
    if (! ffmpegInstalled())
        GTEST_SKIP() << "ffmpeg is not installed";

    const int frames = 48000 * 3 + 123;
    writeWav (file ("stereo.wav"), 2, 48000.0, frames, speech);
    writeWav (file ("mono.wav"), 1, 48000.0, frames, speech);
    writeAudio (file ("low.wav"), Format::wav, 2, 22050.0, 16, 22050 * 2, [] (int ch, int i) { return speech (ch, i * 2); });

    struct Case
    {
        const char* input;
        const char* output;
        std::vector<const char*> options;
        const char* format;
        int bits;      // 0 for a lossy file
        int mp3Kbps;   // an MP3's constant rate; 0 for others
    };

    const Case cases[] {
        { "stereo.wav", "out.wav", {}, "wav", 24, 0 },
        { "mono.wav", "float.wav", { "--float" }, "wav", 32, 0 },
        { "stereo.wav", "out.flac", { "--bits", "16" }, "flac", 16, 0 },
        { "mono.wav", "out.aif", {}, "aiff", 24, 0 },
        { "stereo.wav", "out.mp3", {}, "mp3", 0, 192 },
        { "low.wav", "low.mp3", {}, "mp3", 0, 160 }, // the default 192 comes down to what 22 050 Hz takes
        { "mono.wav", "out.ogg", {}, "ogg", 0, 0 },
        { "stereo.wav", "out.opus", {}, "opus", 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        juce::StringArray args { c.input, c.output, "--json" };
        for (const auto* option : c.options)
            args.add (option);
        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto json = parse (run.out.trim());
        const auto& output = json["output"];
        const auto written = file (c.output);
        const auto stream = probe (written, "stream=sample_rate,channels,duration_ts,bits_per_sample,bits_per_raw_sample,bit_rate");

        EXPECT_EQ (output["format"].toString(), juce::String (c.format));
        EXPECT_EQ (output["channels"].toString(), stream.at ("channels"));
        EXPECT_EQ ((juce::int64) output["channels"], (juce::int64) json["input"]["channels"]);
        // ffmpeg decodes Opus at 48 kHz whatever the file says; this one is 48 kHz either way.
        EXPECT_EQ (output["sample_rate"].toString(), stream.at ("sample_rate"));

        const auto rate = (double) output["sample_rate"];
        const auto outputFrames = (juce::int64) output["frames"];
        EXPECT_NEAR ((double) output["duration_s"], (double) outputFrames / rate, 1.0e-6);

        if (c.bits != 0)
        {
            // Lossless: exactly the input's length, as the header says, and no bit rate.
            EXPECT_EQ (outputFrames, (juce::int64) json["input"]["frames"]);
            EXPECT_EQ (juce::String (outputFrames), stream.at ("duration_ts"));
            EXPECT_EQ ((int) output["bits_per_sample"], c.bits);
            const auto probedBits = stream.at ("bits_per_raw_sample") != "N/A" && stream.at ("bits_per_raw_sample") != "0"
                                  ? stream.at ("bits_per_raw_sample") : stream.at ("bits_per_sample");
            EXPECT_EQ (probedBits, juce::String (c.bits));
            EXPECT_TRUE (output["bitrate_kbps"].isVoid()) << output["bitrate_kbps"].toString();
        }
        else
        {
            EXPECT_TRUE (output["bits_per_sample"].isVoid());
            EXPECT_EQ (outputFrames, framesFfmpegDecodes (written, (int) output["channels"]));

            if (c.mp3Kbps != 0)
            {
                EXPECT_EQ ((int) output["bitrate_kbps"], c.mp3Kbps);
                EXPECT_EQ (stream.at ("bit_rate"), juce::String (c.mp3Kbps * 1000));
            }
            else
            {
                // The format's: the file's size over its duration.
                const auto fileKbps = probe (written, "format=bit_rate").at ("bit_rate").getDoubleValue() / 1000.0;
                EXPECT_NEAR ((double) output["bitrate_kbps"], fileKbps, 0.01 * fileKbps);
            }
        }
    }
}

//==============================================================================
// The settings in the JSON are those the render used: the preset it started from and every
// parameter after the preset and each --set, the same values --list-params shows for them;
// a batch gives them on every file's line, with each file's own channels and length.
TEST_F (JsonFieldsTest, SettingsAreThoseTheRenderUsed)
{
    writeWav (file ("a.wav"), 2, 48000.0, 24000, speech);
    writeWav (file ("b.wav"), 1, 48000.0, 36000, speech);

    const juce::StringArray settings { "--preset", "Vocal: upfront", "--set", "ratio=6", "--set", "colour=Tape", "--set", "auto=off" };
    auto renderArgs = juce::StringArray { "a.wav", "b.wav", "--out-dir", "out", "--json", "--jobs", "2" };
    renderArgs.addArray (settings);
    const auto run = render (renderArgs);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    auto listArgs = juce::StringArray { "--list-params", "--json" };
    listArgs.addArray (settings);
    const auto list = render (listArgs);
    ASSERT_EQ (list.exitCode, 0) << list.err;

    const auto lines = juce::StringArray::fromLines (run.out.trim());
    ASSERT_EQ (lines.size(), 2) << run.out;

    for (int k = 0; k < 2; ++k)
    {
        const auto json = parse (lines[k]);
        EXPECT_EQ (json["settings"]["preset"].toString(), "Vocal: upfront");
        const auto& parameters = json["settings"]["parameters"];

        EXPECT_EQ ((double) parameters["cp_ratio"], 6.0);
        EXPECT_EQ (parameters["cp_color"].toString(), "Tape");
        EXPECT_TRUE (parameters["cp_auto"].isBool() && ! (bool) parameters["cp_auto"]);
        EXPECT_EQ ((double) parameters["cp_threshold"], -26.0); // from the preset

        int listed = 0;
        for (const auto& line : juce::StringArray::fromLines (list.out.trim()))
        {
            const auto parameter = parse (line);
            const auto id = parameter["id"].toString();
            SCOPED_TRACE (id);
            EXPECT_EQ (juce::JSON::toString (parameters[juce::Identifier (id)], true), juce::JSON::toString (parameter["value"], true));
            ++listed;
        }
        EXPECT_EQ (listed, parameters.getDynamicObject()->getProperties().size());

        EXPECT_EQ ((int) json["output"]["channels"], k == 0 ? 2 : 1);
        EXPECT_EQ ((juce::int64) json["output"]["frames"], k == 0 ? 24000 : 36000);
        EXPECT_EQ ((double) json["input"]["duration_s"], k == 0 ? 0.5 : 0.75);
    }

    // Without a preset: null, and the defaults.
    const auto plain = render ({ "a.wav", "plain.wav", "--json" });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    const auto json = parse (plain.out.trim());
    EXPECT_TRUE (json["settings"]["preset"].isVoid());
    EXPECT_EQ ((double) json["settings"]["parameters"]["cp_threshold"], -18.0);
}

} // namespace
