// Resampling through the real executable: --rate, and the nearest rate a lossy format holds.
// ffprobe reads the written files' rates and lengths, sox's `rate -v` is the reference for
// the sound, libebur128 for the figures.

#include "CommandOutput.h"
#include "FileLoudness.h"
#include "RenderToolFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace
{
using kdvtest::commandOutput;

constexpr double pi = juce::MathConstants<double>::pi;

bool toolsInstalled()
{
    return std::system ("ffprobe -version >/dev/null 2>&1") == 0 && std::system ("sox --version >/dev/null 2>&1") == 0;
}

// What ffprobe reads of a file: the first audio stream's "sample_rate" and "duration_ts", and
// the container's "duration" in seconds.
std::map<juce::String, juce::String> probe (const juce::File& f)
{
    std::map<juce::String, juce::String> fields;
    const auto text = commandOutput ("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,duration_ts:format=duration "
                                     "-of default=nw=1 '" + f.getFullPathName() + "'");
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains ("="))
            fields[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
    return fields;
}

// An Opus file decodes at 48 kHz whatever its rate (ffprobe says 48000); the rate it was
// encoded at is its OpusHead's input sample rate (RFC 7845): 32 bits, little-endian, 12 bytes in.
juce::String opusInputRate (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    for (size_t i = 0; i + 16 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, "OpusHead", 8) == 0)
            return juce::String ((int) ((unsigned) data[i + 12] | (unsigned) data[i + 13] << 8 | (unsigned) data[i + 14] << 16
                                             | (unsigned) data[i + 15] << 24));
    return "(no OpusHead)";
}

juce::String field (const std::map<juce::String, juce::String>& fields, const char* name)
{
    return fields.count (name) > 0 ? fields.at (name) : juce::String ("(none)");
}

// Settings under which a render gives back its input sample for sample (AlignmentTests).
const juce::StringArray neutral { "--set", "ratio=1", "--set", "auto=off", "--set", "colour=Clean", "--set", "mix=100", "--set", "output=0" };

float tone (double frequency, double rate, int i, double amplitude = 0.5)
{
    return (float) (amplitude * std::sin (2.0 * pi * frequency * i / rate));
}

// A level that steps between loud and quiet, to give the compressor and the loudness finish work.
float steps (int ch, int i, double rate)
{
    const auto t = i / rate;
    return (float) ((std::fmod (t, 1.0) < 0.5 ? 0.6 : 0.05) * std::sin (2.0 * pi * 330.0 * t + ch));
}

class ResampleTest : public RenderToolTest {};

juce::var json (const juce::String& line)
{
    juce::var object;
    EXPECT_TRUE (juce::JSON::parse (line.trim(), object).wasOk()) << line;
    return object;
}

//==============================================================================
// The length rule: the input's length times the rate ratio, rounded to the nearest frame
// (a half up), whatever the format, the ratio's direction, or a loudness finish.
struct LengthCase
{
    const char* name;
    double inputRate;
    const char* rate; // as given to --rate
    int inputFrames;
    const char* output;
    juce::int64 expectedFrames;
    std::vector<const char*> extra;
};

void PrintTo (const LengthCase& c, std::ostream* os) { *os << c.name; }

const LengthCase lengthCases[] = {
    { "Wav48kTo44k1",                  48000.0,  "44100",  48001,  "out.wav",  44101,  {} },     // 44100.92
    { "Flac44k1To48kGivenInKilohertz", 44100.0,  "48k",    44101,  "out.flac", 48001,  {} },     // 48001.09
    { "Aiff96kTo48kHalfFrameRoundsUp", 96000.0,  "48000",  95999,  "out.aiff", 48000,  {} },     // 47999.5
    { "Wav8kTo384k",                   8000.0,   "384000", 8001,   "out.wav",  384048, {} },
    { "FloatWav384kTo8k",              384000.0, "8000",   384011, "out.wav",  8000,   { "--float" } }, // 8000.23
    { "FinishedWav48kTo44k1",          48000.0,  "44.1k",  48001,  "out.wav",  44101,  { "--loudness", "-16" } },
};

class RateLengthTest : public RenderToolTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P (RateLengthTest, TheFileHoldsTheInputsLengthTimesTheRatioRounded)
{
    if (! toolsInstalled())
        GTEST_SKIP() << "ffprobe or sox is not installed";

    const auto& c = GetParam();
    writeWav (file ("in.wav"), 2, c.inputRate, c.inputFrames, [&c] (int ch, int i) { return steps (ch, i, c.inputRate); });

    juce::StringArray args { "in.wav", c.output, "--rate", c.rate };
    for (const auto* a : c.extra)
        args.add (a);
    const auto run = render (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto probed = probe (file (c.output));
    const auto expectedRate = (int) std::round (juce::String (c.rate).getDoubleValue() * (juce::String (c.rate).endsWith ("k") ? 1000 : 1));
    EXPECT_EQ (field (probed, "sample_rate"), juce::String (expectedRate));
    EXPECT_EQ (field (probed, "duration_ts"), juce::String (c.expectedFrames));

    // The summary describes the file written: its rate and length, and where it came from.
    const auto audioRow = run.out.fromFirstOccurrenceOf ("audio", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (audioRow.startsWith ("       " + juce::String (expectedRate) + " Hz")) << audioRow;
    EXPECT_TRUE (audioRow.contains ("(" + juce::String (c.expectedFrames) + " frames), resampled from "
                                    + juce::String (c.inputRate, 0) + " Hz (--rate)")) << audioRow;
}

INSTANTIATE_TEST_SUITE_P (Rates, RateLengthTest, ::testing::ValuesIn (lengthCases),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
// The sound against sox's `rate -v` on the same input, the compressor transparent: a tone
// in the passband keeps its level (within 0.01 dB, and of sox's), one above the new Nyquist
// frequency is gone (more than 100 dB down, as with sox).
//
// Sample for sample, ours (SOXR_HQ, 20 bits) and sox's (SOXR_VHQ, 28 bits) are two filters
// of the same design: in the band's body they differ by HQ's 20-bit error (2^-20 of full
// scale, -120 dBFS; measured -128), and toward the band's edge by its passband roll-off,
// which libsoxr holds within 0.01 dB: on this -6 dBFS tone that allows -65 dBFS (measured
// -74 at 19 kHz from 48 to 44.1 kHz, a roll-off of 0.004 dB). The bounds leave a few dB of
// room to the measured figures, so a filter that drifted or a delay left in would fail.
struct ToneCase
{
    const char* name;
    double inputRate, outputRate, frequency;
    bool passes;              // in the passband, or above the output's Nyquist frequency
    double differenceBoundDb; // largest difference from sox's samples, in dBFS (passing tones)
};

void PrintTo (const ToneCase& c, std::ostream* os) { *os << c.name; }

const ToneCase toneCases[] = {
    { "Down48kTo44k1At100Hz",     48000.0, 44100.0, 100.0,   true,  -120.0 }, // measured -128
    { "Down48kTo44k1At1kHz",      48000.0, 44100.0, 1000.0,  true,  -120.0 }, // -129
    { "Down48kTo44k1At10kHz",     48000.0, 44100.0, 10000.0, true,  -120.0 }, // -128
    { "Down48kTo44k1At19kHz",     48000.0, 44100.0, 19000.0, true,  -68.0 },  // -74: the roll-off
    { "Up44k1To48kAt15kHz",       44100.0, 48000.0, 15000.0, true,  -105.0 }, // -112
    { "Down96kTo48kAt20kHz",      96000.0, 48000.0, 20000.0, true,  -120.0 }, // -131
    { "Down48kTo44k1At23kHzGone", 48000.0, 44100.0, 23000.0, false, 0.0 },    // -133 dB (sox -135)
    { "Down96kTo48kAt40kHzGone",  96000.0, 48000.0, 40000.0, false, 0.0 },    // -141 dB (sox -140)
};

// RMS level in dB of a sine's peak (a sine of amplitude A reads 20 log10 A) over the middle
// of the file, away from the edges where the tone starts and stops.
double toneLevelDb (const juce::AudioBuffer<float>& audio)
{
    const int n = audio.getNumSamples(), from = n / 5, to = n - n / 5;
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) audio.getSample (0, i) * audio.getSample (0, i);
    return 10.0 * std::log10 (std::max (1.0e-30, 2.0 * sum / (to - from)));
}

class ResampleQualityTest : public RenderToolTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P (ResampleQualityTest, ToneLevelsAsSoxRateVeryHigh)
{
    if (! toolsInstalled())
        GTEST_SKIP() << "ffprobe or sox is not installed";

    const auto& c = GetParam();
    const int frames = (int) c.inputRate; // one second
    writeAudio (file ("in.wav"), Format::wav, 1, c.inputRate, 24, frames, [&c] (int, int i) { return tone (c.frequency, c.inputRate, i); });

    auto args = neutral;
    args.insert (0, "in.wav");
    args.insert (1, "out.wav");
    args.addArray ({ "--rate", juce::String ((int) c.outputRate), "--float", "--quiet" });
    const auto run = render (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto soxRun = "cd '" + dir.getFullPathName() + "' && sox in.wav -e floating-point -b 32 sox.wav rate -v "
                      + juce::String ((int) c.outputRate) + " 2>&1";
    ASSERT_EQ (std::system (soxRun.toRawUTF8()), 0) << soxRun;

    const auto in = readAudio (file ("in.wav")), ours = readAudio (file ("out.wav")), sox = readAudio (file ("sox.wav"));
    ASSERT_TRUE (in.ok && ours.ok && sox.ok);
    EXPECT_EQ (ours.sampleRate, c.outputRate);
    EXPECT_EQ (ours.samples.getNumSamples(), sox.samples.getNumSamples()) << "sox rounds the length as we do";

    const auto inputDb = toneLevelDb (in.samples), ourDb = toneLevelDb (ours.samples), soxDb = toneLevelDb (sox.samples);
    if (c.passes)
    {
        EXPECT_NEAR (ourDb, inputDb, 0.01) << "passband ripple";
        EXPECT_NEAR (ourDb, soxDb, 0.01);

        // Sample for sample: the same alignment, no delay left, the filter's design.
        float largest = 0.0f;
        const int n = std::min (ours.samples.getNumSamples(), sox.samples.getNumSamples());
        for (int i = n / 5; i < n - n / 5; ++i)
            largest = std::max (largest, std::abs (ours.samples.getSample (0, i) - sox.samples.getSample (0, i)));
        EXPECT_LT (20.0 * std::log10 (std::max (1.0e-12f, largest)), c.differenceBoundDb) << "largest difference from sox's";
    }
    else
    {
        EXPECT_LT (ourDb - inputDb, -100.0) << "aliasing: sox's is " << soxDb - inputDb << " dB";
        EXPECT_LT (soxDb - inputDb, -100.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Tones, ResampleQualityTest, ::testing::ValuesIn (toneCases),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
// A lossy format that cannot hold the input's rate gets the lowest it holds above it (or its
// highest), said in the JSON; one it holds is kept; --rate says otherwise.
struct NearestCase
{
    const char* name;
    double inputRate;
    const char* output;
    int expectedRate;
    const char* why; // empty: not resampled
    std::vector<const char*> extra;
};

void PrintTo (const NearestCase& c, std::ostream* os) { *os << c.name; }

const NearestCase nearestCases[] = {
    { "Mp3From96k",       96000.0,  "out.mp3",  48000,  "MP3 holds at most 48000 Hz", {} },
    { "Mp3From88k2",      88200.0,  "out.mp3",  48000,  "MP3 holds at most 48000 Hz", {} },
    { "Mp3At32kKept",     32000.0,  "out.mp3",  32000,  "", {} },
    { "OpusFrom44k1",     44100.0,  "out.opus", 48000,  "Opus holds 8000, 12000, 16000, 24000 or 48000 Hz", {} },
    { "OpusFrom22k05",    22050.0,  "out.opus", 24000,  "Opus holds 8000, 12000, 16000, 24000 or 48000 Hz", {} },
    { "OpusAt16kKept",    16000.0,  "out.opus", 16000,  "", {} }, // read back at opusfile's 48 kHz
    { "OggFrom384k",      384000.0, "out.ogg",  192000, "Ogg Vorbis holds up to 200000 Hz", {} },
    { "OggAt96kKept",     96000.0,  "out.ogg",  96000,  "", {} },
    { "OpusRateAskedFor", 96000.0,  "out.opus", 16000,  "--rate", { "--rate", "16000" } },
};

class NearestRateTest : public RenderToolTest, public ::testing::WithParamInterface<NearestCase> {};

TEST_P (NearestRateTest, WrittenAtTheRateTheFormatHolds)
{
    if (! toolsInstalled())
        GTEST_SKIP() << "ffprobe or sox is not installed";

    const auto& c = GetParam();
    writeWav (file ("in.wav"), 2, c.inputRate, (int) c.inputRate, [&c] (int ch, int i) { return steps (ch, i, c.inputRate); });

    juce::StringArray args { "in.wav", c.output, "--json", "--loudness", "-16" };
    for (const auto* a : c.extra)
        args.add (a);
    const auto run = render (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto probed = probe (file (c.output));
    const bool opus = juce::String (c.output).endsWith (".opus");
    EXPECT_EQ (opus ? opusInputRate (file (c.output)) : field (probed, "sample_rate"), juce::String (c.expectedRate));
    EXPECT_NEAR (field (probed, "duration").getDoubleValue(), 1.0, 0.06) << "one second, within the encoder's padding";

    const auto object = json (run.out);
    if (juce::String (c.why).isEmpty())
    {
        EXPECT_FALSE (object.hasProperty ("resampled")) << run.out;
    }
    else
    {
        EXPECT_EQ ((int) object["resampled"]["from_hz"], (int) c.inputRate) << run.out;
        EXPECT_EQ ((int) object["resampled"]["to_hz"], c.expectedRate) << run.out;
        EXPECT_EQ (object["resampled"]["why"].toString(), juce::String (c.why)) << run.out;
    }
    EXPECT_NEAR ((double) object["output"]["integrated_lufs"], -16.0, 0.1) << run.out;
}

INSTANTIATE_TEST_SUITE_P (Formats, NearestRateTest, ::testing::ValuesIn (nearestCases),
                          [] (const auto& p) { return std::string (p.param.name); });

// What a user used to get ("Error : MPEG-1/2/2.5 only supports sample rates of 8000, ...")
// is now a file, and the summary says what was done.
TEST_F (ResampleTest, A96kSessionToMp3IsWrittenAt48kWithANote)
{
    writeWav (file ("session.wav"), 2, 96000.0, 96000, [] (int ch, int i) { return steps (ch, i, 96000.0); });

    const auto run = render ({ "session.wav", "episode.mp3", "--preset", "Podcast voice" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.errLines ("error").isEmpty()) << run.err;
    EXPECT_TRUE (run.out.contains ("audio       48000 Hz, stereo, 1.0 s (48000 frames), resampled from 96000 Hz "
                                   "(MP3 holds at most 48000 Hz); in WAV")) << run.out;
    EXPECT_TRUE (run.out.contains ("(output aligned with the input, same duration)")) << run.out;
}

//==============================================================================
// A --rate the format cannot take, or that is no rate, is refused before anything is read
// (IN does not even exist here), naming the rates the format holds; nothing is written.
struct RefusalCase
{
    const char* name;
    std::vector<const char*> args;
    const char* message;
};

void PrintTo (const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase refusalCases[] = {
    { "Mp3At96k",      { "out.mp3", "--rate", "96000" },
      "--rate: MP3 holds 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz, not 96000 Hz" },
    { "OpusAt44k1",    { "out.opus", "--rate", "44100" }, "--rate: Opus holds 8000, 12000, 16000, 24000 or 48000 Hz, not 44100 Hz" },
    { "OggAt384k",     { "out.ogg", "--rate", "384000" }, "--rate: Ogg Vorbis holds up to 200000 Hz, not 384000 Hz" },
    { "BelowTheRange", { "out.wav", "--rate", "7999" },
      "--rate: \"7999\" is not a sample rate; give whole Hz from 8000 to 384000, e.g. 44100, 48000 or 44.1k" },
    { "FractionOfAHertz", { "out.wav", "--rate", "44100.5" }, "--rate: \"44100.5\" is not a sample rate" },
    { "KilohertzWithoutK", { "out.flac", "--rate", "44.1" }, "--rate: \"44.1\" is not a sample rate" },
    { "BitRateTheRateCannotTake", { "out.mp3", "--rate", "22050", "--bitrate", "320" },
      "--bitrate 320 and --rate 22050: MPEG audio at that rate takes at most 160 kb/s" },
};

class RateRefusalTest : public RenderToolTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P (RateRefusalTest, RefusedUpFront)
{
    const auto& c = GetParam();
    juce::StringArray args { "missing.wav" };
    for (const auto* a : c.args)
        args.add (a);

    const auto run = render (args);
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.err.startsWith (juce::String ("kdv-render: error: ") + c.message)) << run.err;
    EXPECT_FALSE (file (c.args[0]).exists());
}

INSTANTIATE_TEST_SUITE_P (Refusals, RateRefusalTest, ::testing::ValuesIn (refusalCases),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
// The output figures, the loudness finish's included, are those of the resampled file as
// written: libebur128 reads the file and agrees, and the finish met its target and ceiling
// there, not before the resampler.
TEST_F (ResampleTest, FiguresAreThoseOfTheResampledFile)
{
    writeWav (file ("in.wav"), 2, 48000.0, 4 * 48000, [] (int ch, int i) { return steps (ch, i, 48000.0); });

    for (const bool finish : { false, true })
    {
        SCOPED_TRACE (finish ? "with --loudness" : "without");
        juce::StringArray args { "in.wav", "out.wav", "--rate", "22050", "--json", "-y" };
        if (finish)
            args.addArray ({ "--loudness", "-16", "--true-peak", "-1" });

        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto object = json (run.out);
        const auto written = kdvtest::libebur128Figures (file ("out.wav"));

        EXPECT_EQ (readAudio (file ("out.wav")).sampleRate, 22050.0);
        EXPECT_NEAR ((double) object["output"]["integrated_lufs"], written.integratedLufs, 0.01);
        EXPECT_NEAR ((double) object["output"]["loudness_range_lu"], written.rangeLu, 0.05);
        EXPECT_NEAR ((double) object["output"]["peak_dbfs"], written.samplePeakDbfs, 0.01);
        EXPECT_NEAR ((double) object["output"]["true_peak_dbtp"], written.truePeakDbtp, 0.2);

        if (finish)
        {
            EXPECT_NEAR (written.integratedLufs, -16.0, 0.1);
            EXPECT_LE (written.truePeakDbtp, -1.0 + 0.01);
        }
    }
}

// The JSON's input is the input as read, at its own rate, and its output the file written,
// alone and in a batch (it used to give the output's frames for the input's, and so a
// duration cut to 44.1/48 of the truth).
TEST_F (ResampleTest, JsonDescribesTheInputAtItsOwnRate)
{
    writeWav (file ("in.wav"), 2, 48000.0, 3 * 48000, [] (int ch, int i) { return steps (ch, i, 48000.0); });

    for (const bool batch : { false, true })
    {
        SCOPED_TRACE (batch ? "batch" : "single file");
        const auto run = batch ? render ({ "in.wav", "--out-dir", "out", "--rate", "44100", "--json" })
                               : render ({ "in.wav", "out.wav", "--rate", "44100", "--json" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto object = json (run.out);

        EXPECT_EQ ((int) object["input"]["sample_rate"], 48000) << run.out;
        EXPECT_EQ ((juce::int64) object["input"]["frames"], 3 * 48000) << run.out;
        EXPECT_EQ ((double) object["input"]["duration_s"], 3.0) << run.out;
        EXPECT_EQ ((int) object["output"]["sample_rate"], 44100) << run.out;
        EXPECT_EQ ((juce::int64) object["output"]["frames"], 3 * 44100) << run.out;
        EXPECT_EQ ((double) object["output"]["duration_s"], 3.0) << run.out;
    }
}

// The input's figures do not depend on the rate the file is written at: a stereo render's
// two meters are filtered together on the writer's thread at two rates as at one, frame
// beside frame, what one stream has more filtered alone. 12 s pass through the meters' ring
// of kept input frames several times; up and down.
TEST_F (ResampleTest, TheInputsFiguresAreTheRendersWithoutRate)
{
    for (const auto& [inRate, outRate] : { std::pair { 48000.0, "44100" }, std::pair { 44100.0, "48000" } })
    {
        SCOPED_TRACE (juce::String (inRate, 0) + " Hz to " + outRate);
        writeWav (file ("in.wav"), 2, inRate, (int) (12 * inRate), [r = inRate] (int ch, int i)
                  { return steps (ch, i, r) * (float) (0.3 + 0.06 * i / r); });

        const auto plain = render ({ "in.wav", "plain.wav", "--json", "-y" });
        const auto resampled = render ({ "in.wav", "resampled.wav", "--rate", outRate, "--json", "-y" });
        ASSERT_EQ (plain.exitCode, 0) << plain.err;
        ASSERT_EQ (resampled.exitCode, 0) << resampled.err;

        const auto a = json (plain.out)["input"], b = json (resampled.out)["input"];
        for (const auto* figure : { "integrated_lufs", "loudness_range_lu", "true_peak_dbtp", "peak_dbfs", "rms_dbfs" })
            EXPECT_EQ ((double) b[figure], (double) a[figure]) << figure;
        EXPECT_NEAR ((double) json (resampled.out)["output"]["integrated_lufs"],
                     kdvtest::libebur128Figures (file ("resampled.wav")).integratedLufs, 0.01);
    }
}

// libsoxr's own environment variables, set for another program, change nothing: not its
// DFT sizes, engine, coefficient interpolation or threads (each of which would otherwise
// give other bits or other CPU), so the file is byte for byte the one written without them.
TEST_F (ResampleTest, LibsoxrsEnvironmentVariablesChangeNothing)
{
    writeWav (file ("in.wav"), 2, 48000.0, 3 * 48000, [] (int ch, int i) { return steps (ch, i, 48000.0); });

    const auto plain = render ({ "in.wav", "plain.wav", "--rate", "44100" });
    const auto told = wait (start ({ "in.wav", "told.wav", "--rate", "44100" },
                                   { "SOXR_MIN_DFT_SIZE=12", "SOXR_USE_SIMD=0", "SOXR_COEF_INTERP=3", "SOXR_NUM_THREADS=0" }));
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_EQ (told.exitCode, 0) << told.err;
    EXPECT_TRUE (file ("told.wav").hasIdenticalContentTo (file ("plain.wav")));
}

// The compressor runs at the input's rate, as it would in a host: its gain reduction is the
// same, to the hundredth of a dB, whatever rate the file is written at.
TEST_F (ResampleTest, TheCompressorRunsAtTheInputsRate)
{
    writeWav (file ("in.wav"), 2, 48000.0, 2 * 48000, [] (int ch, int i) { return steps (ch, i, 48000.0); });

    const auto plain = render ({ "in.wav", "plain.wav", "--preset", "Peak catcher", "--json" });
    const auto resampled = render ({ "in.wav", "low.wav", "--preset", "Peak catcher", "--rate", "16000", "--json" });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_EQ (resampled.exitCode, 0) << resampled.err;

    const auto a = json (plain.out), b = json (resampled.out);
    EXPECT_GT ((double) a["gain_reduction"]["max_db"], 3.0) << "nothing was compressed";
    EXPECT_EQ ((double) b["gain_reduction"]["max_db"], (double) a["gain_reduction"]["max_db"]);
    EXPECT_EQ ((double) b["gain_reduction"]["mean_db"], (double) a["gain_reduction"]["mean_db"]);
}

// A batch notes each file it resampled under its table, and only those.
TEST_F (ResampleTest, BatchNotesTheFilesItResampled)
{
    if (! toolsInstalled())
        GTEST_SKIP() << "ffprobe or sox is not installed";

    writeWav (file ("high.wav"), 2, 96000.0, 48000, [] (int ch, int i) { return steps (ch, i, 96000.0); });
    writeWav (file ("plain.wav"), 2, 48000.0, 24000, [] (int ch, int i) { return steps (ch, i, 48000.0); });

    const auto run = render ({ "high.wav", "plain.wav", "--out-dir", "out", "--format", "mp3" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("\n  high.wav: resampled from 96000 to 48000 Hz (MP3 holds at most 48000 Hz)\n")) << run.out;
    EXPECT_FALSE (run.out.contains ("plain.wav: resampled")) << run.out;

    for (const auto* name : { "out/high.mp3", "out/plain.mp3" })
        EXPECT_EQ (field (probe (file (name)), "sample_rate"), "48000") << name;
}
} // namespace
