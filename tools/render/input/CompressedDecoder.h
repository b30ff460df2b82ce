#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <memory>
#include <string>

namespace render
{

/** A decoder of a compressed stream (MP3, Ogg Vorbis, Opus, or through libavformat and
    libavcodec AAC, ALAC and the rest) read from a juce::InputStream it
    does not own. It decodes to the stream's real end: a length the stream announces (a Xing
    header, an Ogg granule position) is only a hint, because joined files and VBR files
    without a Xing header announce less or more than they hold. */
class CompressedDecoder
{
public:
    virtual ~CompressedDecoder() = default;

    /** (Re)starts decoding at the beginning of the stream. False, with `error` set, when the
        stream cannot be opened. */
    virtual bool start() = 0;

    /** Decodes up to `maxFrames` interleaved frames into `dest`: the number decoded, 0 at the
        end of the stream, or -1 with `error` set when decoding fails (or the stream changes
        its channel count or sample rate partway). */
    virtual int decode (float* dest, int maxFrames) = 0;

    /** The length the stream announces, or 0: a hint for messages, never a limit. */
    virtual juce::int64 announcedFrames() const = 0;

    /** Whether the announced length is a count the encoder wrote (an MP3's Xing header), so
        that ending well before it means the file is cut off. */
    virtual bool announcedIsACount() const { return false; }

    /** Damage the stream's structure shows at its end (an Ogg stream without its last page);
        empty when there is none. */
    virtual std::string endProblem() { return {}; }

    int channels = 0;
    double sampleRate = 0.0;
    std::string error;
};

/** Moves `stream` as fseek() moves a file (SEEK_SET, SEEK_CUR, SEEK_END), for the decoders'
    callbacks; false when it cannot go there. */
inline bool seekLikeAFile (juce::InputStream& stream, juce::int64 offset, int whence)
{
    const auto base = whence == SEEK_CUR ? stream.getPosition() : whence == SEEK_END ? stream.getTotalLength() : 0;
    return stream.setPosition (base + offset);
}

std::unique_ptr<CompressedDecoder> makeMp3Decoder (juce::InputStream& stream);
std::unique_ptr<CompressedDecoder> makeVorbisDecoder (juce::InputStream& stream);
std::unique_ptr<CompressedDecoder> makeOpusDecoder (juce::InputStream& stream);
/** The audio stream of whatever else libavformat opens (M4A, MP4, MOV, Matroska, WebM...). */
std::unique_ptr<CompressedDecoder> makeFfmpegDecoder (juce::InputStream& stream);

} // namespace render
