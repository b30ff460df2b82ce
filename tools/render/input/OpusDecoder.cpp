/*
 * Decodes Opus from a JUCE stream by giving opusfile read, seek and tell callbacks on it. start()
 * must succeed before decode(), since it opens the handle and fixes the channel count that sizes
 * each read and that later links are compared with. It can be called again to begin anew from the
 * first byte. Failures leave their reason in `error`.
 */
#include "input/CompressedDecoder.h"
#include "input/OggEnd.h"

#include <opus/opusfile.h>

namespace render
{
namespace
{
    juce::InputStream& streamOf (void* user) { return *static_cast<juce::InputStream*> (user); }

    // A negative count becomes 0, which opusfile takes as the end of the stream.
    int readFrom (void* user, unsigned char* dest, int bytes) { return std::max (0, streamOf (user).read (dest, bytes)); }

    // opusfile expects 0 for success here, not the new position; it asks tellOf for that.
    int seekIn (void* user, opus_int64 offset, int whence)
    {
        return seekLikeAFile (streamOf (user), offset, whence) ? 0 : -1;
    }

    opus_int64 tellOf (void* user) { return streamOf (user).getPosition(); }

    /** Opus through opusfile, at its 48 kHz, across every link of a chained stream. */
    class OpusDecoder : public CompressedDecoder
    {
    public:
        explicit OpusDecoder (juce::InputStream& s) : stream (s) {}
        ~OpusDecoder() override { close(); }

        bool start() override
        {
            close();
            stream.setPosition (0);
            // With no close callback, op_free leaves the stream open; it is only borrowed and must
            // outlive the decoder.
            const OpusFileCallbacks callbacks { readFrom, seekIn, tellOf, nullptr };
            int result = 0;
            file = op_open_callbacks (&stream, &callbacks, nullptr, 0, &result);
            if (file == nullptr)
            {
                error = "not a readable Opus stream (error " + std::to_string (result) + ")";
                return false;
            }

            channels = op_channel_count (file, 0);
            sampleRate = 48000.0;
            // Link -1 asks for the total over all links. A negative result is an error code and is
            // stored as 0, no announced length.
            const auto total = op_pcm_total (file, -1);
            announced = total > 0 ? (juce::int64) total : 0;
            return true;
        }

        int decode (float* dest, int maxFrames) override
        {
            int link = 0;
            // The capacity is counted in floats but the result in frames per channel: 1024 stereo
            // frames need room for 2048 values. `link` receives the link the samples came from.
            const auto got = op_read_float (file, dest, maxFrames * channels, &link);

            if (got == OP_HOLE)
            {
                error = "the stream has a gap (an Ogg page is missing or damaged, or two files of the same serial number were joined)";
                return -1;
            }
            if (got < 0)
            {
                error = "decoding failed (Opus error " + std::to_string (got) + ")";
                return -1;
            }
            // Checked after the read, when the link is known; samples already in `dest` are then
            // interleaved for another channel count, so the block is given up.
            if (op_channel_count (file, link) != channels)
            {
                error = "the stream changes its channel count partway";
                return -1;
            }

            return got;
        }

        juce::int64 announcedFrames() const override { return announced; }
        // This moves the stream away from where opusfile left it, so decoding again needs start()
        // first.
        std::string endProblem() override { return oggEndProblem (stream); }

    private:
        void close()
        {
            if (file != nullptr)
                op_free (file);
            file = nullptr;
        }

        juce::InputStream& stream;
        OggOpusFile* file = nullptr;
        juce::int64 announced = 0;
    };
}

std::unique_ptr<CompressedDecoder> makeOpusDecoder (juce::InputStream& stream)
{
    return std::make_unique<OpusDecoder> (stream);
}

} // namespace render
