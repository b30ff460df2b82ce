#pragma once

#include <cstdint>
#include <string>

namespace render
{

/** libsndfile's Opus writer (1.2) ends a stream well only where the render's last 20 ms
    frame holds more than 10 ms less the encoder's 6.5 ms look-ahead (3.5 ms) and at most
    20 ms less it (13.5 ms): it then encodes them with the look-ahead as one 20 ms packet.
    With fewer, its last packet is shorter (2.5 to 10 ms), and the decoded file's last few
    ms were garbage, up to twice the signal; with more (or a full last frame) it encodes its
    stale frame buffer a second time as the look-ahead, the decoded file ending on a
    repeat of audio from up to 20 ms before. Either is a transient far over the signal's
    true peak wherever the file stops on sound. Elsewhere the writer feeds silence after
    the end, up to 10 ms, so that libsndfile's last buffer holds 3.5 ms and ends the stream
    in one 20 ms packet after the render's last frames are all encoded; the last page's
    granule position is then lowered by the padding, so decoders (opusfile, ffmpeg,
    libsndfile) trim it off: the decoded file is as long as the render, and its end is
    the render's end. */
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
