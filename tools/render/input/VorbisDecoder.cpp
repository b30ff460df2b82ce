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

    int seekIn (void* user, ogg_int64_t offset, int whence)
    {
        return seekLikeAFile (streamOf (user), offset, whence) ? 0 : -1;
    }

    long tellOf (void* user) { return (long) streamOf (user).getPosition(); }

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
            const ov_callbacks callbacks { readFrom, seekIn, nullptr, tellOf };
            if (const auto result = ov_open_callbacks (&stream, &file, nullptr, 0, callbacks); result != 0)
            {
                error = "not a readable Ogg Vorbis stream (error " + std::to_string (result) + ")";
                return false;
            }
            opened = true;

            // vorbisfile may start a chained stream at its second link (files of a second
            // each, joined, lose the first): seeking to the start puts it on the first.
            if (ov_raw_seek (&file, 0) != 0)
            {
                error = "not a readable Ogg Vorbis stream (it cannot be read from its start)";
                return false;
            }

            const auto* info = ov_info (&file, 0);
            channels = info->channels;
            sampleRate = (double) info->rate;
            const auto total = ov_pcm_total (&file, -1);
            announced = total > 0 ? (juce::int64) total : 0;
            return true;
        }

        int decode (float* dest, int maxFrames) override
        {
            float** planes = nullptr;
            int link = 0;
            const auto got = ov_read_float (&file, &planes, maxFrames, &link);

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

            const auto* info = ov_info (&file, link);
            if (info == nullptr || info->channels != channels || (double) info->rate != sampleRate)
            {
                error = "the stream changes its channel count or sample rate partway";
                return -1;
            }

            for (long i = 0; i < got; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    dest[i * channels + ch] = planes[ch][i];
            return (int) got;
        }

        juce::int64 announcedFrames() const override { return announced; }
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
        juce::int64 announced = 0;
    };
}

std::unique_ptr<CompressedDecoder> makeVorbisDecoder (juce::InputStream& stream)
{
    return std::make_unique<VorbisDecoder> (stream);
}

} // namespace render
