/*
 * Opens an audio stream through libsndfile and presents it as a JUCE reader that delivers floats.
 * Opening first tries the separate decoder for compressed streams, then lets libsndfile parse the
 * header, with callbacks translating its file access into calls on the JUCE stream. MP3 and Ogg
 * streams found that way go back to the decoder, while other accepted formats get a reader that
 * holds the open handle. Failures travel as text: opening fills a string for the caller, and a
 * reader keeps its own, fetched afterwards with sndfileDamage.
 */
#include "input/SndfileReader.h"

#include "input/DecodedReader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace render
{
namespace
{
    juce::InputStream& streamOf (void* user) { return *static_cast<juce::InputStream*> (user); }

    sf_count_t lengthOf (void* user) { return streamOf (user).getTotalLength(); }
    sf_count_t tellOf (void* user)   { return streamOf (user).getPosition(); }

    // Returns the position the stream reports after the move, not the one requested, so libsndfile
    // sees where it really landed.
    sf_count_t seekIn (sf_count_t offset, int whence, void* user)
    {
        auto& s = streamOf (user);
        // An offset of -128 from SEEK_END in a 1000-byte stream gives 872; SEEK_SET counts from 0.
        const auto base = whence == SEEK_CUR ? s.getPosition() : whence == SEEK_END ? s.getTotalLength() : 0;
        s.setPosition (base + offset);
        return s.getPosition();
    }

    // Loops because one stream read may return less than asked; a total below count therefore
    // means the stream ended or failed.
    sf_count_t readFrom (void* ptr, sf_count_t count, void* user)
    {
        auto* bytes = static_cast<char*> (ptr);
        sf_count_t total = 0;
        while (total < count)
        {
            // JUCE reads take an int count, so a 64-bit request is split into pieces of at most 1
            // << 30 bytes.
            const auto got = streamOf (user).read (bytes + total, (int) std::min<sf_count_t> (count - total, 1 << 30));
            if (got <= 0)
                break;
            total += got;
        }
        return total;
    }

    sf_count_t writeNothing (const void*, sf_count_t, void*) { return 0; }

    // libsndfile shortens a data chunk that runs past the end of the file and says so only in
    // its log, with "(should be ...)" beside the size it found wrong: such a file is cut off.
    std::string lenientFix (SNDFILE* file)
    {
        // An empty result means no correction was logged; otherwise the first matching line is
        // returned, trimmed, for use in the damage text.
        char log[16384] = {};
        sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log));
        for (const auto& line : juce::StringArray::fromLines (log))
            if (line.contains ("should be"))
                return line.trim().toStdString();
        return {};
    }

    // Rewinds before and after, so checks can be chained; a stream shorter than four bytes never
    // matches.
    bool startsWith (juce::InputStream& stream, const char* magic)
    {
        char head[4] = {};
        stream.setPosition (0);
        const auto got = stream.read (head, 4);
        stream.setPosition (0);
        return got == 4 && std::memcmp (head, magic, 4) == 0;
    }

    // Formats outside this list, such as WAV, AIFF and FLAC, are declined unless the caller passes
    // anyFormat.
    bool readThroughLibsndfile (int format)
    {
        switch (format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_MPEG: case SF_FORMAT_OGG: case SF_FORMAT_W64: case SF_FORMAT_RF64: case SF_FORMAT_CAF:
                return true;
            default:
                return false;
        }
    }

    juce::String nameOfFormat (int format)
    {
        switch (format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_MPEG: return "MP3";
            case SF_FORMAT_OGG:  return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Opus" : "Ogg Vorbis";
            case SF_FORMAT_W64:  return "W64";
            case SF_FORMAT_RF64: return "RF64";
            case SF_FORMAT_CAF:  return "CAF";
            case SF_FORMAT_FLAC: return "FLAC";
            case SF_FORMAT_AIFF: return "AIFF";
            case SF_FORMAT_WAV:  return "WAV";
            default:             return "audio";
        }
    }

    // Describes the sample width in the source file; the reader hands out 32-bit floats whatever
    // this returns.
    int bitsOf (int format)
    {
        switch (format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
            case SF_FORMAT_PCM_16: return 16;
            case SF_FORMAT_PCM_24: return 24;
            case SF_FORMAT_PCM_32: return 32;
            case SF_FORMAT_FLOAT:  return 32;
            case SF_FORMAT_DOUBLE: return 64;
            default:               return 32; // compressed: decoded to float
        }
    }

    class SndfileReader : public juce::AudioFormatReader
    {
    public:
        // The JUCE base class takes ownership of source and deletes it, while this class owns the
        // opened handle.
        SndfileReader (juce::InputStream* source, SNDFILE* opened, const SF_INFO& info, std::unique_ptr<SF_VIRTUAL_IO> io)
            : juce::AudioFormatReader (source, nameOfFormat (info.format)),
              file (opened), virtualIo (std::move (io))
        {
            sampleRate = info.samplerate;
            numChannels = (unsigned int) info.channels;
            lengthInSamples = info.frames;
            bitsPerSample = (unsigned int) bitsOf (info.format);
            // Tells JUCE that the int pointers passed to readSamples really address float buffers.
            usesFloatingPointData = true;
        }

        // The handle is closed here, before the members and then the base class with its stream
        // are destroyed, because its callbacks still point at that stream.
        ~SndfileReader() override { sf_close (file); }

        // Reads interleaved frames into a scratch buffer and then spreads them over the channels.
        // A short read returns false before any destination is written.
        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            const auto channels = (int) numChannels;

            // Consecutive blocks continue without seeking; only a jump to another frame costs a
            // seek.
            if (startSampleInFile != position)
            {
                if (sf_seek (file, startSampleInFile, SEEK_SET) < 0)
                {
                    damage = "the file cannot be read from " + std::to_string (startSampleInFile) + " frames on (seeking failed)";
                    return false;
                }
                position = startSampleInFile;
            }

            interleaved.resize ((size_t) numSamples * (size_t) channels);
            const auto got = (int) sf_readf_float (file, interleaved.data(), numSamples);
            position += got;

            // These formats announce their exact length: a file that ends early is cut off.
            const auto wanted = std::min<juce::int64> (numSamples, std::max<juce::int64> (0, lengthInSamples - startSampleInFile));
            // Frames beyond the announced length are not missed: with 1000 frames, a request for
            // 512 from frame 900 wants only 100, and the remaining 412 become silence.
            if (got < wanted)
            {
                const auto error = sf_error (file);
                damage = error != SF_ERR_NO_ERROR ? std::string ("decoding failed (") + sf_error_number (error) + ")"
                                                  : "the file is cut off: its audio ends before the length its header announces";
                return false;
            }

            // The scratch buffer is reused between calls, so the tail past the frames read would
            // otherwise repeat old audio.
            std::fill (interleaved.begin() + (std::ptrdiff_t) got * channels, interleaved.end(), 0.0f);

            // Null destinations are skipped, and destinations beyond the file's channels get
            // silence. In a stereo file, frame 3 of channel 1 comes from index 7.
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (auto* dest = reinterpret_cast<float*> (destChannels[ch]))
                    for (int i = 0; i < numSamples; ++i)
                        dest[startOffsetInDestBuffer + i] = ch < channels ? interleaved[(size_t) (i * channels + ch)] : 0.0f;

            // A decoding error can be set even when enough frames arrived, so a full count alone
            // is not accepted as success.
            if (sf_error (file) != SF_ERR_NO_ERROR)
            {
                damage = std::string ("decoding failed (") + sf_error_number (sf_error (file)) + ")";
                return false;
            }

            return true;
        }

        std::string damage; // why a read failed, once one has

    private:
        SNDFILE* file;
        std::unique_ptr<SF_VIRTUAL_IO> virtualIo;
        // Frame at which the next sequential read starts; it advances by the frames actually read.
        juce::int64 position = 0;
        std::vector<float> interleaved;
    };
}

// Readers of any other class are passed to decodedDamage, which covers those that
// openSndfileReader got from the decoder.
std::string sndfileDamage (const juce::AudioFormatReader& reader)
{
    if (const auto* ours = dynamic_cast<const SndfileReader*> (&reader))
        return ours->damage;
    return decodedDamage (reader);
}

// The caller must pass damage empty, since leftover text makes opening fail. A null result with
// damage still empty means the stream was declined, not found broken. The stream is released from
// the caller's pointer only when an SndfileReader is built here.
std::unique_ptr<juce::AudioFormatReader> openSndfileReader (std::unique_ptr<juce::InputStream>& stream, std::string& damage, bool anyFormat)
{
    auto io = std::make_unique<SF_VIRTUAL_IO>();
    io->get_filelen = lengthOf;
    io->seek = seekIn;
    io->read = readFrom;
    io->write = writeNothing;
    io->tell = tellOf;

    if (const auto compressed = compressedFormatOf (*stream); compressed.isNotEmpty())
    {
        // A reader or a reported problem settles the matter; null without a problem falls through
        // to the checks below.
        if (auto decoded = openDecodedReader (stream, compressed, damage); decoded != nullptr || ! damage.empty())
            return decoded;

        // An MP3 may start with bytes that only look like a frame; an Ogg stream is ours alone.
        if (compressed != "MP3")
        {
            damage = "the file is damaged (not a readable " + compressed.toStdString() + " stream)";
            return nullptr;
        }
    }

    // libsndfile expects the format field to be zero when opening for reading, hence the zeroed
    // struct.
    SF_INFO info {};
    stream->setPosition (0);
    auto* file = sf_open_virtual (io.get(), SFM_READ, &info, stream.get());

    if (file == nullptr)
    {
        // A file of ours that libsndfile knows but finds malformed (FLAC is left to its own reader).
        if (sf_error (nullptr) == SF_ERR_MALFORMED_FILE
            && (startsWith (*stream, "caff") || startsWith (*stream, "riff") || startsWith (*stream, "OggS") || startsWith (*stream, "RF64")))
            damage = "the file is damaged (" + std::string (sf_strerror (nullptr)) + ")";
        stream->setPosition (0);
        return nullptr;
    }

    if (! (anyFormat || readThroughLibsndfile (info.format)) || info.channels <= 0)
    {
        // The handle is closed before rewinding, so the caller gets the stream back at its start
        // with nothing else using it.
        sf_close (file);
        stream->setPosition (0);
        return nullptr;
    }

    // A compressed stream's length is what it decodes to, not what it announces.
    if (const auto type = info.format & SF_FORMAT_TYPEMASK; type == SF_FORMAT_MPEG || type == SF_FORMAT_OGG)
    {
        const auto formatName = nameOfFormat (info.format);
        // The handle shares this stream, so it must be closed before the decoder takes over from
        // the first byte.
        sf_close (file);
        stream->setPosition (0);
        auto decoded = openDecodedReader (stream, formatName, damage);
        if (decoded == nullptr && damage.empty())
            damage = "the file is damaged (its " + formatName.toStdString() + " stream cannot be decoded)";
        return decoded;
    }

    // A file whose length libsndfile cannot find cannot be rendered whole.
    if (info.frames <= 0 || info.frames == SF_COUNT_MAX)
        damage = "the file is cut off (its end is missing, so its length is unknown)";
    else if (const auto fix = lenientFix (file); ! fix.empty())
        damage = "the file is cut off or its header is wrong (" + fix + ")";

    if (! damage.empty())
    {
        sf_close (file);
        return nullptr;
    }

    // Decoded floats are never scaled down when a file holds peaks above full scale.
    sf_command (file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return std::make_unique<SndfileReader> (stream.release(), file, info, std::move (io));
}

} // namespace render
