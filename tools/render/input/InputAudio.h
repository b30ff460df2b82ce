#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace render
{

class WatchedInputStream;
class FlacReader;
class WavSamples;

/** The audio a render reads: a WAV, AIFF or FLAC file, an MP3, Ogg Vorbis or Opus stream
    (read to its decoded end), one libsndfile reads (W64, RF64, CAF), the audio stream of a
    file libavformat reads (M4A/AAC, ALAC, video files; also to its decoded end), or the
    built-in demo. */
class InputAudio
{
public:
    /** What a --channels pick does to a mono or stereo file that lacks one of its channels:
        refuses it (a file named alone), or takes the file whole (in a batch, where a
        recorder's file and stereo files share one pick; channelsNotHeld() then says so). */
    enum class PickNotHeld { refuse, takeWhole };

    /** Opens and checks a file: it exists, is readable, is a file of a format it reads whose
        header is sound and whose data is all there, has one or two channels (or `channels`,
        0-based, picks one or two of it) and a usable sample rate. Throws an input error
        otherwise. Messages name it `shownAs` (the path as the user typed it) when given, its
        full path otherwise. */
    static InputAudio openFile (const juce::File& file, const juce::String& shownAs = {}, const std::vector<int>& channels = {},
                                PickNotHeld notHeld = PickNotHeld::refuse);

    /** The same checks on audio that is already open: `name` is used in messages,
        `extension` (".wav") only to word the error for a file that is not what it says. */
    static InputAudio openStream (std::unique_ptr<juce::InputStream> stream, const juce::String& name, const juce::String& extension,
                                  const std::vector<int>& channels = {}, PickNotHeld notHeld = PickNotHeld::refuse);

    /** Mixes a stereo input to one channel, (L + R) / 2 (after any --channels pick), so that
        the render and the file are mono; a mono input stays as it is. */
    void mixToMono();

    /** The built-in demo mix. */
    static InputAudio demo();

    InputAudio (InputAudio&&) noexcept;
    InputAudio& operator= (InputAudio&&) noexcept;
    ~InputAudio();

    juce::AudioFormatReader& reader() const { return *formatReader; }
    /** Whether a --channels pick was left out because this mono or stereo file lacks one of
        its channels (PickNotHeld::takeWhole). */
    bool channelsNotHeld() const noexcept { return pickNotHeld; }

    /** Reads frames [position, position + numFrames) into the start of `buffer`. Throws an
        input error, naming the file and the time, when decoding fails or the data ends
        before the length the header announces. Only one thread may read. */
    void read (juce::AudioBuffer<float>& buffer, int numFrames, juce::int64 position);

    /** Called once every frame has been read and before the render may complete; throws an
        input error for damage that shows only at the end (a FLAC stream's MD5 signature, or
        damage the verified FLAC reader noted without failing a read). */
    void finishReading();

    /** True once a read found less data than the file's header announces (a cut-off file);
        only the thread that reads may ask. */
    bool dataEndedEarly() const;

    /** Throws an input error naming the problem once the reader has found damage the header
        could not show (a FLAC stream that fails to decode, ends early or does not match its
        MD5 signature; a file read through libsndfile, or a compressed stream, that fails to
        decode or ends early);
        the reader then returns false from read(). Only the reading thread may ask. */
    void throwIfDamaged() const;

    juce::File file;          // empty for the demo
    juce::String displayName; // the path as given, or "demo"
    juce::String formatText;  // "WAV, 24-bit", "FLAC, 16-bit", "built-in demo"

private:
    InputAudio() = default;

    std::unique_ptr<juce::AudioFormatReader> formatReader;
    WatchedInputStream* watched = nullptr; // owned by formatReader
    FlacReader* flac = nullptr;            // formatReader, when it is one
    juce::AudioFormatReader* sndfile = nullptr; // libsndfile's reader or a decoder's (inside a channel pick), when it is one
    bool pickNotHeld = false;
    std::unique_ptr<WavSamples> wav; // a plain WAV's samples, read past JUCE's reader (same values, cheaper)
};

} // namespace render
