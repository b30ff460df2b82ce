#include "input/CompressedDecoder.h"
#include "input/OggEnd.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace render
{
namespace
{
    juce::InputStream& streamOf (void* user) { return *static_cast<juce::InputStream*> (user); }

    size_t readFrom (void* dest, size_t size, size_t count, void* user)
    {
        const auto bytes = std::min<size_t> (size * count, 1 << 30);
        const auto got = streamOf (user).read (dest, (int) bytes);
        return got > 0 ? (size_t) got / std::max<size_t> (size, 1) : 0;
    }

    /** Ogg Vorbis through vorbisfile, across every link of a chained stream (files joined by
        `cat`), whose lengths add up. */
    class VorbisDecoder : public CompressedDecoder
    {
    public:
        explicit VorbisDecoder (juce::InputStream& s) : stream (s) {}
        ~VorbisDecoder() override { close(); }

        bool start() override
        {
            close();
            stream.setPosition (0);
            // Read as a stream, never seeking: vorbisfile's seekable open leaks on a damaged
            // file (its list of serial numbers, when the links cannot be mapped) and may
            // start a chained stream at its second link (two joined files of a second each
            // rendered as the second alone). The length is counted anyway.
            const ov_callbacks callbacks { readFrom, nullptr, nullptr, nullptr };
            if (const auto result = ov_open_callbacks (&stream, &file, nullptr, 0, callbacks); result != 0)
            {
                error = "not a readable Ogg Vorbis stream (error " + std::to_string (result) + ")";
                return false;
            }
            opened = true;

            const auto* info = ov_info (&file, -1);
            channels = info->channels;
            sampleRate = (double) info->rate;
            serial = ov_serialnumber (&file, -1);
            return true;
        }

        int decode (float* dest, int maxFrames) override
        {
            float** planes = nullptr;
            int link = 0;
            auto got = ov_read_float (&file, &planes, maxFrames, &link);

            // Read as a stream, vorbisfile reports a hole where one link ends and the next (of
            // another serial number) begins; anywhere else, a hole is missing audio.
            if (got == OV_HOLE && ov_serialnumber (&file, -1) != serial)
                got = ov_read_float (&file, &planes, maxFrames, &link);

            if (got == OV_HOLE)
            {
                error = "the stream has a gap (an Ogg page is missing or damaged, or two files of the same serial number were joined)";
                return -1;
            }
            if (got < 0)
            {
                error = "decoding failed (Vorbis error " + std::to_string (got) + ")";
                return -1;
            }

            const auto* info = ov_info (&file, -1); // the current link's
            if (info == nullptr || info->channels != channels || (double) info->rate != sampleRate)
            {
                error = "the stream changes its channel count or sample rate partway";
                return -1;
            }

            serial = ov_serialnumber (&file, -1);
            for (long i = 0; i < got; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    dest[i * channels + ch] = planes[ch][i];
            return (int) got;
        }

        juce::int64 announcedFrames() const override { return 0; } // a stream read without seeking announces none
        std::string endProblem() override { return oggEndProblem (stream); }

    private:
        void close()
        {
            if (opened)
                ov_clear (&file);
            opened = false;
        }

        juce::InputStream& stream;
        OggVorbis_File file {};
        bool opened = false;
        long serial = 0; // the link being read
    };
}

std::unique_ptr<CompressedDecoder> makeVorbisDecoder (juce::InputStream& stream)
{
    return std::make_unique<VorbisDecoder> (stream);
}

} // namespace render
