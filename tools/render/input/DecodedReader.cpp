/*
 * Turns a forward-only CompressedDecoder into a juce::AudioFormatReader that can be read at an
 * arbitrary frame. openDecodedReader starts the decoder, then decodes the whole stream once to
 * learn its true length and find damage before a caller gets the reader. That pass also sizes the
 * scratch buffer that later reads decode into, and ends by restarting the decoder. Reads then
 * follow a running frame position, decoding forward to reach a later frame and restarting to reach
 * an earlier one.
 */
#include "input/DecodedReader.h"

#include <cstring>
#include <vector>

namespace render
{
namespace
{
    constexpr int scratchFrames = 8192;
    // 4608 frames, about 0.1 s at 44.1 kHz. With 441000 announced, 436392 decoded frames still
    // pass and 436391 count as cut off.
    constexpr juce::int64 mp3Slack = 4 * 1152; // a Xing count may include a few frames the decoder drops

    std::string timeText (juce::int64 frames, double rate)
    {
        return juce::String ((double) frames / rate, 2).toStdString() + " s";
    }

    // The names must match those compressedFormatOf returns exactly; every other name goes to
    // libavformat.
    std::unique_ptr<CompressedDecoder> decoderFor (const juce::String& formatName, juce::InputStream& stream)
    {
        if (formatName == "MP3")
            return makeMp3Decoder (stream);
        if (formatName == "Opus")
            return makeOpusDecoder (stream);
        if (formatName == "Ogg Vorbis")
            return makeVorbisDecoder (stream);
        return makeFfmpegDecoder (stream);
    }

    class DecodedReader : public juce::AudioFormatReader
    {
    public:
        DecodedReader (juce::InputStream* source, const juce::String& nameOfFormat)
            : juce::AudioFormatReader (source, nameOfFormat), decoder (decoderFor (nameOfFormat, *source))
        {
        }

        /** Whether the decoder can open the stream at all. */
        bool opens() { return decoder->start(); }

        /** Decodes the whole stream to count its frames; empty when it all decodes. */
        std::string count()
        {

            sampleRate = decoder->sampleRate;
            numChannels = (unsigned int) std::max (0, decoder->channels);
            bitsPerSample = 32;
            usesFloatingPointData = true;
            // Checked before the rate divides in timeText and the channel count sizes the scratch
            // buffer; the negated comparison also rejects NaN.
            if (numChannels == 0 || ! (sampleRate > 0.0))
                return "the file is damaged (its header gives no channels or sample rate)";

            scratch.resize ((size_t) scratchFrames * numChannels);
            juce::int64 counted = 0;
            for (;;)
            {
                const auto got = decoder->decode (scratch.data(), scratchFrames);
                if (got < 0)
                    return decoder->error + " at " + timeText (counted, sampleRate);
                if (got == 0)
                    break;
                counted += got;
            }

            const auto announced = decoder->announcedFrames();
            if (decoder->announcedIsACount() && counted + mp3Slack < announced)
                return "the file is cut off: its audio ends at " + timeText (counted, sampleRate) + ", before the "
                       + timeText (announced, sampleRate) + " its header announces";

            if (const auto problem = decoder->endProblem(); ! problem.empty())
                return problem;

            // Set only once every check has passed. The count left the decoder at its end, so it
            // is started again for the first read.
            lengthInSamples = counted;
            return restart() ? std::string() : decoder->error;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            const auto channels = (int) numChannels;

            // Decoding is sequential: a read further back starts again from the beginning.
            if (startSampleInFile < position && ! restart())
                return fail (decoder->error);

            // Frames before the requested one are decoded and dropped. From position 48000, a read
            // at 40000 restarts, then skips four blocks of 8192 and one of 7232.
            while (position < startSampleInFile)
                if (const auto got = decodeSome ((int) std::min<juce::int64> (scratchFrames, startSampleInFile - position)); got <= 0)
                    return fail (got < 0 ? decoder->error : "the stream ended early");

            for (int done = 0; done < numSamples;)
            {
                // Capped at scratchFrames because scratch holds no more than that; longer reads
                // loop.
                const auto got = decodeSome (std::min (scratchFrames, numSamples - done));
                if (got <= 0)
                    return fail (got < 0 ? decoder->error + " at " + timeText (position, sampleRate)
                                         : "the file changed while it was read: its audio ends at " + timeText (position, sampleRate));

                // JUCE passes float buffers typed as int for a floating-point reader. Null
                // destinations are skipped, and channels beyond the file's own are filled with
                // silence.
                for (int ch = 0; ch < numDestChannels; ++ch)
                    if (auto* dest = reinterpret_cast<float*> (destChannels[ch]))
                        for (int i = 0; i < got; ++i)
                            dest[startOffsetInDestBuffer + done + i] = ch < channels ? scratch[(size_t) (i * channels + ch)] : 0.0f;
                done += got;
            }

            return true;
        }

        std::string damage; // why a read failed, once one has

    private:
        bool restart()
        {
            position = 0;
            return decoder->start();
        }

        int decodeSome (int frames)
        {
            const auto got = decoder->decode (scratch.data(), frames);
            position += std::max (0, got);
            return got;
        }

        // The reason stays in `damage` even if a later read succeeds.
        bool fail (const std::string& why)
        {
            damage = why;
            return false;
        }

        // Refers to the stream the base class deletes; as a member of the derived class it is
        // destroyed first.
        std::unique_ptr<CompressedDecoder> decoder;
        // The frame the next decode delivers; it must move with every decode after the count, or
        // seeks land wrong.
        juce::int64 position = 0;
        std::vector<float> scratch;
    };
}

std::unique_ptr<juce::AudioFormatReader> openDecodedReader (std::unique_ptr<juce::InputStream>& stream, const juce::String& formatName,
                                                            std::string& damage)
{
    auto reader = std::make_unique<DecodedReader> (stream.get(), formatName);
    if (! reader->opens())
    {
        reader->input = nullptr; // the stream stays with the caller
        stream->setPosition (0);
        return nullptr;
    }

    stream.release(); // the reader owns it now
    damage = reader->count();
    // The stream was already released to the reader, so it is destroyed here too and the caller's
    // pointer is left null.
    if (! damage.empty())
        return nullptr;
    return reader;
}

juce::String compressedFormatOf (juce::InputStream& stream)
{
    unsigned char head[40] = {};
    stream.setPosition (0);
    const auto got = stream.read (head, (int) sizeof (head));
    stream.setPosition (0);
    if (got < 4)
        return {};

    if (std::memcmp (head, "ID3", 3) == 0)
        return "MP3";
    // Eleven set sync bits, then two layer bits that must not both be zero: FF FB passes, while FF
    // F1, an ADTS AAC header, does not.
    if (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0) // frame sync, and a layer
        return "MP3";

    // Every Ogg stream: libsndfile leaks memory on a damaged one. Opus when its first page
    // (27 bytes and one lacing value before the first packet) holds an Opus header.
    if (std::memcmp (head, "OggS", 4) == 0)
        return got >= 36 && std::memcmp (head + 28, "OpusHead", 8) == 0 ? "Opus" : "Ogg Vorbis";
    return {};
}

// DecodedReader is local to this file, so other code needs this function to recognise one.
bool isDecodedReader (const juce::AudioFormatReader& reader)
{
    return dynamic_cast<const DecodedReader*> (&reader) != nullptr;
}

std::string decodedDamage (const juce::AudioFormatReader& reader)
{
    const auto* ours = dynamic_cast<const DecodedReader*> (&reader);
    return ours != nullptr ? ours->damage : std::string();
}

} // namespace render
