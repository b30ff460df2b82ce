#pragma once

#include <cstdint>
#include <string>

namespace render
{

/** libsndfile's Opus writer (1.2) ends a stream badly when its last 20 ms frame is full, or
    too full to hold the encoder's look-ahead as well: it encodes the stale frame buffer a
    second time as the look-ahead, so the decoded file ends on a repeat of audio from up to
    20 ms before, a transient far over the signal's true peak wherever the file stops on
    sound. Where that would happen, the writer feeds a few frames of silence after the
    end, which makes libsndfile encode every real frame and then a frame of silence, and
    afterwards the last page's granule position is lowered by the padding, so decoders
    (opusfile, ffmpeg, libsndfile) trim it off: the decoded file is as long as the render,
    and its end is the render's end. Files that end elsewhere in a frame are left alone. */
struct OpusEnd
{
    /** Frames of silence to write after `frames` at `sampleRate` (8 to 48 kHz): 0 where
        libsndfile's own end is sound. */
    static int paddingFrames (std::int64_t frames, double sampleRate) noexcept;

    /** Lowers the granule position of the last Ogg page in the file open on `descriptor`
        by `paddingFrames` at `sampleRate`, and sets its checksum. Empty, or why it could
        not (the file is then left as it was). */
    static std::string trimPadding (int descriptor, int paddingFrames, double sampleRate);
};

} // namespace render
