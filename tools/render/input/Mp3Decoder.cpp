#include "input/CompressedDecoder.h"

#include <mpg123.h>

namespace render
{
namespace
{
    mpg123_ssize_t readFrom (void* user, void* dest, size_t bytes)
    {
        return static_cast<juce::InputStream*> (user)->read (dest, (int) std::min<size_t> (bytes, 1 << 30));
    }

    off_t seekIn (void* user, off_t offset, int whence)
    {
        auto& s = *static_cast<juce::InputStream*> (user);
        return seekLikeAFile (s, offset, whence) ? (off_t) s.getPosition() : (off_t) -1;
    }

    /** The length a stream announces (its Xing header or ID3 TLEN frame) or mpg123's estimate
        from the first frame's bitrate: which of the two shows only by asking again with the
        stream's own length ignored. */
    class Mp3Decoder : public CompressedDecoder
    {
    public:
        explicit Mp3Decoder (juce::InputStream& s) : stream (s) { mpg123_init(); }
        ~Mp3Decoder() override { close(); }

        bool start() override
        {
            close();
            const auto announced = openHandle (0);
            if (announced < 0)
                return false;

            // Only a stream's own length, never an estimate, can show that a file is cut off.
            close();
            const auto estimated = openHandle (MPG123_IGNORE_STREAMLENGTH);
            close();
            if (estimated < 0 || openHandle (0) < 0)
                return false;

            announced_ = announced;
            counted = announced > 0 && announced != estimated;
            return true;
        }

        int decode (float* dest, int maxFrames) override
        {
            // A read that only reports the output format (the first one does) decodes nothing.
            for (int attempt = 0; attempt < 16; ++attempt)
            {
                size_t done = 0;
                const auto result = mpg123_read (handle, dest, (size_t) maxFrames * (size_t) channels * sizeof (float), &done);

                if (result == MPG123_NEW_FORMAT)
                {
                    long rate = 0;
                    int newChannels = 0, encoding = 0;
                    mpg123_getformat (handle, &rate, &newChannels, &encoding);
                    if (newChannels != channels || (double) rate != sampleRate)
                    {
                        error = "the stream changes from " + std::to_string (channels) + " channels at " + std::to_string ((int) sampleRate)
                                + " Hz to " + std::to_string (newChannels) + " at " + std::to_string (rate) + " Hz partway";
                        return -1;
                    }
                }
                else if (result != MPG123_OK && result != MPG123_DONE)
                {
                    error = std::string ("decoding failed (") + mpg123_strerror (handle) + ")";
                    return -1;
                }

                if (done > 0 || result == MPG123_DONE)
                    return (int) (done / ((size_t) channels * sizeof (float)));
            }

            error = "decoding failed (the decoder makes no progress)";
            return -1;
        }

        juce::int64 announcedFrames() const override { return announced_; }
        bool announcedIsACount() const override { return counted; }

    private:
        // Opens the stream from its start: the announced length in frames (0 when unknown),
        // or -1 with `error` set.
        juce::int64 openHandle (long flags)
        {
            int status = MPG123_OK;
            handle = mpg123_new (nullptr, &status);
            if (handle == nullptr)
            {
                error = "the MP3 decoder could not start";
                return -1;
            }

            mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | flags, 0.0);
            mpg123_replace_reader_handle (handle, readFrom, seekIn, nullptr);
            stream.setPosition (0);

            long rate = 0;
            int encoding = 0;
            if (mpg123_open_handle (handle, &stream) != MPG123_OK || mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK)
            {
                error = std::string ("not a readable MP3 stream (") + mpg123_strerror (handle) + ")";
                return -1;
            }

            // Keep the first frame's layout: a stream that changes it is refused, not resampled.
            mpg123_format_none (handle);
            mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32);
            sampleRate = (double) rate;

            const auto length = mpg123_length (handle);
            return length > 0 ? (juce::int64) length : 0;
        }

        void close()
        {
            if (handle != nullptr)
            {
                mpg123_close (handle);
                mpg123_delete (handle);
                handle = nullptr;
            }
        }

        juce::InputStream& stream;
        mpg123_handle* handle = nullptr;
        juce::int64 announced_ = 0;
        bool counted = false;
    };
}

std::unique_ptr<CompressedDecoder> makeMp3Decoder (juce::InputStream& stream)
{
    return std::make_unique<Mp3Decoder> (stream);
}

} // namespace render
