#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace render
{

/** The kind of file a render writes, and how. WAV is written by JUCE's writer (as it always
    was); the others by libsndfile. */
struct OutputFormat
{
    enum class Container { wav, flac, aiff, mp3, ogg, opus };

    Container container = Container::wav;
    int bits = 24;            // 16 or 24, or 32 for float (WAV only); lossy files are encoded from floats
    int bitrateKbps = 192;    // MP3 only
    bool bitrateGiven = false; // --bitrate was given: a rate that cannot take it is refused, not lowered
    int rate = 0;             // --rate, Hz; 0: the input's, or the nearest the container holds

    bool isLossy() const noexcept { return container == Container::mp3 || container == Container::ogg || container == Container::opus; }
    bool isFloat() const noexcept { return bits == 32; }

    /** True when the file keeps samples beyond full scale instead of clipping them: a float
        WAV, and the lossy formats, which encode floats. */
    bool keepsOverFullScale() const noexcept { return isFloat() || isLossy(); }

    /** Bytes per sample of the data of an uncompressed file; 0 for a compressed one. */
    int pcmBytesPerSample() const noexcept;

    /** ".wav", ".flac", ... */
    juce::String extension() const;

    /** The name --format takes for it: "wav", "flac", "aiff", "mp3", "ogg", "opus". */
    juce::String name() const;

    /** "WAV 24-bit", "FLAC 16-bit", "MP3 192 kb/s", "Opus". */
    juce::String text() const;

    /** True when the container holds `sampleRate`: MP3 the MPEG rates, Opus 8, 12, 16, 24
        and 48 kHz, Ogg Vorbis up to 200 kHz (libvorbis's encoder), the others any. */
    bool holdsRate (double sampleRate) const;

    /** The rate a file of an input at `inputRate` is written at: --rate's, or the input's if
        the container holds it, or else the lowest it holds above the input's (nothing of the
        input's band is lost that the file could keep), or its highest. */
    double rateFor (double inputRate) const;

    /** What the container holds, for messages: "8000, 12000, 16000, 24000 or 48000 Hz",
        "up to 200000 Hz"; empty when it holds any rate. */
    std::string ratesText() const;

    /** Why the container does not hold `sampleRate`, for the note of a resampled file:
        "MP3 holds at most 48000 Hz", "Opus holds 8000, 12000, 16000, 24000 or 48000 Hz". */
    std::string rateRefusal (double sampleRate) const;

    /** The format as it is written at `sampleRate`: an MP3 below 32 kHz (MPEG-2 and 2.5)
        takes at most 160 or 64 kb/s, so the default 192 comes down to that. Throws an output
        error for a --bitrate the rate cannot take. */
    OutputFormat atRate (double sampleRate) const;
};

/** The highest bit rate of an MP3 at `sampleRate`, kb/s, as libsndfile asks LAME for it. */
int mp3HighestKbps (double sampleRate);

/** The lowest, kb/s. */
int mp3LowestKbps (double sampleRate);

/** The container a name (".mp3", "mp3", "out/a.MP3") asks for; false when it names none. */
bool containerForName (const juce::String& nameOrExtension, OutputFormat::Container& container);

/** The formats' extensions for messages: ".wav, .flac, .aif, .aiff, .mp3, .ogg or .opus". */
juce::String outputExtensionsText();

/** The format for `container` with the user's --bits, --float, --bitrate and --rate (0 when
    not given). Throws a usage error for a combination the container cannot hold, a --rate
    among them, naming the rates it holds. */
OutputFormat makeOutputFormat (OutputFormat::Container container, int bits, bool floatSamples, int bitrateKbps, int rate = 0);

/** The rates --rate takes, Hz: those kdv-render reads. */
constexpr int lowestRate = 8000, highestRate = 384000;

} // namespace render
