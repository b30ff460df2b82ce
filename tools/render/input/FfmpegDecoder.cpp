#include "input/CompressedDecoder.h"
#include "input/DecodedReader.h"

#include "input/FfmpegLibraries.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace render
{
namespace
{
    // libav* write their warnings to stderr; kdv-render keeps the last error of the thread
    // instead, to name the damage in its own message.
    thread_local std::string lastLibavError;

    void keepLastError (void*, int level, const char* format, va_list args)
    {
        if (level > AV_LOG_ERROR)
            return;
        char text[512] = {};
        std::vsnprintf (text, sizeof (text), format, args);
        lastLibavError = juce::String (text).trim().trimCharactersAtEnd (".").toStdString();
    }

    void quietLibav()
    {
        static std::once_flag once;
        std::call_once (once, [] { ffmpeg().av_log_set_callback (keepLastError); });
    }

    // libav*'s own words for a failure: the error it logged last, which names the problem
    // ("moov atom not found"), else the error code's text.
    std::string libavText (int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        ffmpeg().av_strerror (code, text, sizeof (text));
        return lastLibavError.empty() ? std::string (text) : lastLibavError;
    }

    juce::InputStream& streamOf (void* user) { return *static_cast<juce::InputStream*> (user); }

    int readFrom (void* user, uint8_t* dest, int bytes)
    {
        const auto got = streamOf (user).read (dest, bytes);
        return got > 0 ? got : AVERROR_EOF;
    }

    int64_t seekIn (void* user, int64_t offset, int whence)
    {
        auto& stream = streamOf (user);
        if (whence & AVSEEK_SIZE)
            return stream.getTotalLength();
        return seekLikeAFile (stream, offset, whence & ~AVSEEK_FORCE) ? stream.getPosition() : -1;
    }

    // A container must never open another file or a URL it names (a playlist, a reference
    // movie): the input is these bytes alone.
    int refuseToOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR (EPERM); }

    // Formats today's readers own, with their strict checks: libavformat never reads them.
    // A CAF comes here only when libsndfile could not open it (ALAC as ffmpeg writes it): a
    // damaged one libsndfile recognises is refused before.
    bool ownedByOtherReaders (const AVInputFormat& format)
    {
        for (const auto* name : { "wav", "w64", "aiff", "flac", "mp3", "ogg" })
            if (std::strcmp (format.name, name) == 0)
                return true;
        return false;
    }

    /** An open container on a juce::InputStream (which it does not own), with its best audio
        stream found. */
    struct Container
    {
        explicit Container (juce::InputStream& s) : stream (s) { quietLibav(); }
        ~Container() { close(); }

        enum class Result { opened, notOurs, damaged, noAudio };

        Result open()
        {
            close();
            lastLibavError.clear();
            stream.setPosition (0);

            constexpr int bufferSize = 32768;
            auto* buffer = static_cast<unsigned char*> (ffmpeg().av_malloc (bufferSize));
            io = ffmpeg().avio_alloc_context (buffer, bufferSize, 0, &stream, readFrom, nullptr, seekIn);
            format = ffmpeg().avformat_alloc_context();
            if (buffer == nullptr || io == nullptr || format == nullptr)
                return fail ("out of memory");

            // Chosen by content alone: no name is given, so no extension is guessed from. A
            // guess libavformat itself calls uncertain (noise that looks like a raw stream) is
            // not taken.
            const AVInputFormat* probed = nullptr;
            const auto score = ffmpeg().av_probe_input_buffer2 (io, &probed, "", nullptr, 0, 0);
            if (score <= AVPROBE_SCORE_RETRY || probed == nullptr || ownedByOtherReaders (*probed))
                return Result::notOurs;

            format->pb = io;
            format->flags |= AVFMT_FLAG_CUSTOM_IO;
            format->io_open = refuseToOpen;
            containerName = probed->name;
            if (const auto result = ffmpeg().avformat_open_input (&format, nullptr, probed, nullptr); result < 0)
            {
                format = nullptr; // freed by a failed open
                return fail ("its " + nameOfContainer() + " structure cannot be read: " + libavText (result));
            }

            if (const auto result = ffmpeg().avformat_find_stream_info (format, nullptr); result < 0)
                return fail ("its " + nameOfContainer() + " streams cannot be read: " + libavText (result));

            audioIndex = ffmpeg().av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (audioIndex < 0)
            {
                problem = "its " + nameOfContainer() + " holds no audio stream";
                return Result::noAudio;
            }

            // Only the audio is demuxed; video and subtitles are skipped unread where the
            // container allows.
            for (unsigned int i = 0; i < format->nb_streams; ++i)
                if ((int) i != audioIndex)
                    format->streams[i]->discard = AVDISCARD_ALL;
            return Result::opened;
        }

        AVStream& audio() const { return *format->streams[audioIndex]; }

        bool isMp4Family() const { return containerName.startsWith ("mov,"); }

        // Whether the container's index lists every packet it will give (an MP4's, after its
        // edit list is applied; a CAF's packet table); other containers' indexes, where they
        // have one, list only some.
        bool indexListsEveryPacket() const { return isMp4Family() || containerName == "caf"; }

        std::string nameOfContainer() const
        {
            // MP4, M4A and MOV share one demuxer; the file's brand, once it is open, tells them apart.
            if (isMp4Family())
            {
                const auto* brand = format != nullptr ? ffmpeg().av_dict_get (format->metadata, "major_brand", nullptr, 0) : nullptr;
                const juce::String name (brand != nullptr ? brand->value : "");
                return name == "qt  " ? "MOV" : name == "M4A " ? "M4A" : "MP4";
            }
            const auto first = containerName.upToFirstOccurrenceOf (",", false, false);
            if (first == "matroska")
                return "Matroska";
            return first.toUpperCase().toStdString();
        }

        void close()
        {
            if (format != nullptr)
                ffmpeg().avformat_close_input (&format);
            if (io != nullptr)
                ffmpeg().av_freep (&io->buffer);
            ffmpeg().avio_context_free (&io);
        }

        Result fail (const std::string& why)
        {
            problem = why;
            return Result::damaged;
        }

        juce::InputStream& stream;
        AVIOContext* io = nullptr;
        AVFormatContext* format = nullptr;
        juce::String containerName;
        int audioIndex = -1;
        std::string problem;
    };

    /** The audio stream of a file libavformat opens (M4A/MP4 with AAC or ALAC, the sound of a
        video, Matroska, WebM, ADTS AAC...), decoded by libavcodec to its end and converted
        to interleaved float by libswresample. libavcodec applies what the container says of
        an encoder's priming and padding, as ffmpeg does. A decoding error is damage: the
        decoder is asked to fail on errors it would otherwise conceal. */
    class FfmpegDecoder : public CompressedDecoder
    {
    public:
        explicit FfmpegDecoder (juce::InputStream& s) : container (s) {}
        ~FfmpegDecoder() override { close(); }

        bool start() override
        {
            close();
            if (container.open() != Container::Result::opened)
            {
                error = container.problem.empty() ? "not a file libavformat reads" : container.problem;
                return false;
            }

            const auto& parameters = *container.audio().codecpar;
            const auto* codec = ffmpeg().avcodec_find_decoder (parameters.codec_id);
            if (codec == nullptr)
            {
                error = std::string ("its audio (") + ffmpeg().avcodec_get_name (parameters.codec_id) + ") has no decoder in libavcodec";
                return false;
            }

            decoder = ffmpeg().avcodec_alloc_context3 (codec);
            packet = ffmpeg().av_packet_alloc();
            frame = ffmpeg().av_frame_alloc();
            if (decoder == nullptr || packet == nullptr || frame == nullptr || ffmpeg().avcodec_parameters_to_context (decoder, &parameters) < 0)
            {
                error = "the decoder could not start";
                return false;
            }

            decoder->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK;
            decoder->pkt_timebase = container.audio().time_base;
            if (const auto result = ffmpeg().avcodec_open2 (decoder, codec, nullptr); result < 0)
            {
                error = "its " + std::string (codec->name) + " audio cannot be decoded (" + libavText (result) + ")";
                return false;
            }

            channels = decoder->ch_layout.nb_channels;
            sampleRate = (double) decoder->sample_rate;
            const auto& audio = container.audio();
            announced = audio.duration > 0 && decoder->sample_rate > 0
                          ? ffmpeg().av_rescale_q (audio.duration, audio.time_base, AVRational { 1, decoder->sample_rate }) : 0;
            announcedPackets = container.indexListsEveryPacket() ? ffmpeg().avformat_index_get_entries_count (&audio) : 0;
            return true;
        }

        int decode (float* dest, int maxFrames) override
        {
            while (pendingFrames() == 0)
            {
                const auto got = nextFrame();
                if (got <= 0)
                    return got;
            }

            const auto n = std::min (maxFrames, pendingFrames());
            std::copy_n (pending.begin() + (std::ptrdiff_t) pendingAt, (size_t) n * (size_t) channels, dest);
            pendingAt += (size_t) n * (size_t) channels;
            return n;
        }

        juce::int64 announcedFrames() const override { return announced; }

        std::string endProblem() override
        {
            // Fewer packets than the index lists means the file is cut off.
            if (announcedPackets > 0 && packetsRead < announcedPackets)
                return "the file is cut off (it holds " + std::to_string (packetsRead) + " of the "
                       + std::to_string (announcedPackets) + " audio packets its header lists)";
            return {};
        }

    private:
        int pendingFrames() const { return channels > 0 ? (int) ((pending.size() - pendingAt) / (size_t) channels) : 0; }

        // Decodes the next frame into `pending`: 1, 0 at the end, or -1 with `error` set.
        int nextFrame()
        {
            for (;;)
            {
                lastLibavError.clear(); // only what this step logs names its failure
                const auto received = ffmpeg().avcodec_receive_frame (decoder, frame);
                if (received == 0)
                    return convert() ? 1 : -1;
                if (received == AVERROR_EOF)
                    return 0;
                if (received != AVERROR (EAGAIN))
                    return fail (bytesRanOut() ? cutOffText() : "decoding failed (" + libavText (received) + ")") ? 0 : -1;

                if (! sendPacket())
                    return -1;
            }
        }

        bool sendPacket()
        {
            if (flushed)
                return fail ("decoding failed (the decoder wants more after the end)");

            for (;;)
            {
                lastLibavError.clear();
                const auto result = ffmpeg().av_read_frame (container.format, packet);
                if (result == AVERROR_EOF)
                {
                    flushed = true;
                    return ffmpeg().avcodec_send_packet (decoder, nullptr) == 0 || fail ("decoding failed at the end");
                }
                if (result < 0)
                    return fail (bytesRanOut() ? cutOffText() : "the file is damaged (" + libavText (result) + ")");

                if (packet->stream_index != container.audioIndex)
                {
                    ffmpeg().av_packet_unref (packet);
                    continue;
                }

                ++packetsRead;
                const auto corrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
                const auto sent = corrupt ? AVERROR_INVALIDDATA : ffmpeg().avcodec_send_packet (decoder, packet);
                ffmpeg().av_packet_unref (packet);
                if (sent < 0)
                    return fail (bytesRanOut() ? cutOffText()
                                 : corrupt     ? "the file is damaged (a packet is corrupt)"
                                               : "decoding failed (" + libavText (sent) + ")");
                return true;
            }
        }

        // Converts `frame` to interleaved float at its own rate and layout.
        bool convert()
        {
            if (frame->ch_layout.nb_channels != channels || frame->sample_rate != (int) sampleRate)
            {
                ffmpeg().av_frame_unref (frame);
                return fail ("the stream changes from " + std::to_string (channels) + " channels at " + std::to_string ((int) sampleRate)
                             + " Hz to " + std::to_string (frame->ch_layout.nb_channels) + " at " + std::to_string (frame->sample_rate)
                             + " Hz partway");
            }

            if (converter == nullptr || frame->format != converterFormat)
            {
                ffmpeg().swr_free (&converter);
                if (ffmpeg().swr_alloc_set_opts2 (&converter, &frame->ch_layout, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                                         &frame->ch_layout, (AVSampleFormat) frame->format, frame->sample_rate, 0, nullptr) < 0
                    || ffmpeg().swr_init (converter) < 0)
                {
                    ffmpeg().av_frame_unref (frame);
                    return fail ("its samples cannot be converted");
                }
                converterFormat = frame->format;
            }

            pending.resize ((size_t) frame->nb_samples * (size_t) channels);
            pendingAt = 0;
            auto* out = reinterpret_cast<uint8_t*> (pending.data());
            const auto converted = ffmpeg().swr_convert (converter, &out, frame->nb_samples, (const uint8_t**) frame->extended_data, frame->nb_samples);
            ffmpeg().av_frame_unref (frame);
            if (converted < 0)
                return fail ("its samples cannot be converted");
            pending.resize ((size_t) converted * (size_t) channels);
            return true;
        }

        // Whether the demuxer asked for bytes past the end of the file: damage found there is
        // a file cut short, its last packet partial.
        bool bytesRanOut() const { return container.io != nullptr && ffmpeg().avio_feof (container.io); }

        std::string cutOffText() const
        {
            if (announcedPackets > 0)
                return "the file is cut off (audio packet " + std::to_string (packetsRead) + " of the "
                       + std::to_string (announcedPackets) + " its header lists is partial)";
            return "the file is cut off (its last audio packet is partial)";
        }

        bool fail (const std::string& why)
        {
            error = why;
            return false;
        }

        void close()
        {
            ffmpeg().avcodec_free_context (&decoder);
            ffmpeg().av_packet_free (&packet);
            ffmpeg().av_frame_free (&frame);
            ffmpeg().swr_free (&converter);
            container.close();
            pending.clear();
            pendingAt = 0;
            flushed = false;
            packetsRead = 0;
            converterFormat = -1;
        }

        Container container;
        AVCodecContext* decoder = nullptr;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
        SwrContext* converter = nullptr;
        int converterFormat = -1;
        std::vector<float> pending;
        size_t pendingAt = 0;
        bool flushed = false;
        juce::int64 announced = 0, announcedPackets = 0, packetsRead = 0;
    };
}

std::unique_ptr<CompressedDecoder> makeFfmpegDecoder (juce::InputStream& stream)
{
    return std::make_unique<FfmpegDecoder> (stream);
}

juce::String containedAudioFormatOf (juce::InputStream& stream, std::string& damage)
{
    // Without the libraries nothing can be probed: the loader's reason is then this file's,
    // so the caller's message names the file.
    if (std::string whyNot; tryFfmpeg (whyNot) == nullptr)
    {
        damage = "FFmpeg's libraries, which read the files no other reader takes, cannot be loaded: " + whyNot;
        return {};
    }

    juce::String name;
    {
        Container container (stream);
        const auto result = container.open();
        if (result == Container::Result::damaged)
            damage = "the file is damaged (" + container.problem + ")";
        if (result == Container::Result::noAudio)
            damage = container.problem;
        if (result == Container::Result::opened)
        {
            const auto* descriptor = ffmpeg().avcodec_descriptor_get (container.audio().codecpar->codec_id);
            const juce::String codec = descriptor != nullptr ? juce::String (descriptor->name).toUpperCase() : juce::String ("audio");
            const juce::String box (container.nameOfContainer());
            name = box == codec ? codec : codec + " (" + box + ")";
        }
    }
    stream.setPosition (0);
    return name;
}

} // namespace render
