/*
 * Packs left-justified 32-bit channel arrays into interleaved little-endian PCM behind a WAV
 * header of fixed size. The constructor writes a header for zero bytes of samples, which reserves
 * its room; write() packs each block into a reused buffer, appends it and adds to the byte count;
 * flush() and the destructor go back and write the header again from that count. The stream
 * therefore has to seek, and nothing else may move its position between calls. Packing and header
 * layout are static functions that touch no writer state.
 */
#include "output/PcmWavWriter.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define KDV_PACK_SSSE3 1
#endif

namespace render
{
namespace
{
    // A cursor that moves past whatever it stores. It checks no bounds, so the caller's buffer
    // must hold everything put through it.
    struct LittleEndian
    {
        std::uint8_t* at;

        void bytes (const void* p, size_t n) { std::memcpy (at, p, n); at += n; }
        // A four-letter literal has five chars with its terminator, which is not copied.
        void name (const char (&text)[5]) { bytes (text, 4); }
        void u16 (std::uint32_t v) { for (int b = 0; b < 2; ++b) *at++ = (std::uint8_t) (v >> (8 * b)); }
        void u32 (std::uint32_t v) { for (int b = 0; b < 4; ++b) *at++ = (std::uint8_t) (v >> (8 * b)); }
        void u64 (std::uint64_t v) { for (int b = 0; b < 8; ++b) *at++ = (std::uint8_t) (v >> (8 * b)); }
        void zeros (size_t n) { std::memset (at, 0, n); at += n; }
    };

    // Keeps the top `bytes` bytes of each sample, lowest first, and drops the rest without
    // rounding: 0x12345678 becomes 56 34 12 at 24 bits and 34 12 at 16. `out` is where frame
    // `from` goes, not frame 0.
    template <int bytes>
    void packScalar (const int* const* samples, int numChannels, int from, int numFrames, std::uint8_t* out) noexcept
    {
        for (int i = from; i < numFrames; ++i)
            for (int c = 0; c < numChannels; ++c)
            {
                const auto v = (std::uint32_t) samples[c][i];
                for (int b = 0; b < bytes; ++b)
                    *out++ = (std::uint8_t) (v >> (8 * (4 - bytes + b)));
            }
    }

   #if KDV_PACK_SSSE3
    // Four frames at a time: the top two bytes of each sample (an arithmetic shift, then a
    // pack that cannot saturate), or the top three through one byte shuffle.
    int pack16Sse2 (const int* const* samples, int numChannels, int numFrames, std::uint8_t* out) noexcept
    {
        int i = 0;
        for (; i + 4 <= numFrames; i += 4)
        {
            // The shift must carry the sign: 0x80000000 becomes -32768, where a logical shift
            // would give 32768 and the signed pack would clamp it to 32767.
            const __m128i l = _mm_srai_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (samples[0] + i)), 16);
            if (numChannels == 2)
            {
                const __m128i r = _mm_srai_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (samples[1] + i)), 16);
                // The unpacks give l0 r0 l1 r1 and l2 r2 l3 r3, already in file order, so the pack
                // yields 16 bytes for four frames.
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i * 4),
                                  _mm_packs_epi32 (_mm_unpacklo_epi32 (l, r), _mm_unpackhi_epi32 (l, r)));
            }
            else
            {
                // Only the low 8 bytes are stored: four mono frames, with nothing past them.
                _mm_storel_epi64 (reinterpret_cast<__m128i*> (out + i * 2), _mm_packs_epi32 (l, l));
            }
        }
        // The frames done, a multiple of four; packScalar takes the other zero to three.
        return i;
    }

    // Writes 4 bytes past the frames' end (the buffer has room), overwritten by the next store.
    __attribute__ ((target ("ssse3"))) int pack24Ssse3 (const int* const* samples, int numChannels, int numFrames, std::uint8_t* out) noexcept
    {
        // Drops byte 0, the lowest, of each 32-bit sample and closes the gaps; an index with its
        // top bit set stores a zero.
        const __m128i top3 = _mm_setr_epi8 (1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -128, -128, -128, -128);
        int i = 0;
        for (; i + 4 <= numFrames; i += 4)
        {
            const __m128i l = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (samples[0] + i));
            if (numChannels == 2)
            {
                const __m128i r = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (samples[1] + i));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i * 6), _mm_shuffle_epi8 (_mm_unpacklo_epi32 (l, r), top3));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i * 6 + 12), _mm_shuffle_epi8 (_mm_unpackhi_epi32 (l, r), top3));
            }
            else
            {
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i * 3), _mm_shuffle_epi8 (l, top3));
            }
        }
        return i;
    }

    const bool hasSsse3 = __builtin_cpu_supports ("ssse3");
   #endif

    // A 24-bit store is 16 bytes wide but carries 12, so the last one can run 4 bytes over.
    constexpr size_t roomPastTheEnd = 4;
}

bool PcmWavWriter::handles (int numChannels, int bitsPerSample) noexcept
{
    // More channels get a channel mask (WAVE_FORMAT_EXTENSIBLE) from JUCE, float its own
    // format tag: those stay with JUCE's writer.
    return (numChannels == 1 || numChannels == 2) && (bitsPerSample == 16 || bitsPerSample == 24);
}

PcmWavWriter::PcmWavWriter (std::unique_ptr<juce::OutputStream> stream, double rate, int channels, int bits)
    : juce::AudioFormatWriter (stream.release(), "WAV file", rate, (unsigned int) channels, (unsigned int) bits)
{
    // pack() relies on this: its vector paths take any channel count but 2 as mono, and it takes
    // any depth but 16 as 24.
    jassert (handles (channels, bits));
    // The stream need not start at 0; later seeks return to this position.
    headerPosition = output->getPosition();
    writeHeader();
}

PcmWavWriter::~PcmWavWriter()
{
    // Runs before the base class destroys the stream, so the final sizes can still be written.
    writeHeader();
}

void PcmWavWriter::pack (const int* const* samples, int numChannels, int bits, int numFrames, std::uint8_t* out) noexcept
{
    int done = 0;
    if (bits == 16)
    {
       #if KDV_PACK_SSSE3
        done = pack16Sse2 (samples, numChannels, numFrames, out);
       #endif
        packScalar<2> (samples, numChannels, done, numFrames, out + (size_t) done * (size_t) numChannels * 2);
        return;
    }

   #if KDV_PACK_SSSE3
    if (hasSsse3)
        done = pack24Ssse3 (samples, numChannels, numFrames, out);
   #endif
    // Picks up where the vector loop stopped: of 10 stereo frames it did 8, so this starts at byte
    // 48. Without SSSE3 `done` is 0 and this does them all.
    packScalar<3> (samples, numChannels, done, numFrames, out + (size_t) done * (size_t) numChannels * 3);
}

bool PcmWavWriter::write (const int** samples, int numSamples)
{
    if (writeFailed)
        return false;

    const auto size = (size_t) numSamples * numChannels * (bitsPerSample / 8);
    // Grows only, so blocks of a steady size allocate once. The extra room is never written to the
    // stream.
    if (bytes.size() < size + roomPastTheEnd)
        bytes.resize (size + roomPastTheEnd);
    pack (samples, (int) numChannels, (int) bitsPerSample, numSamples, bytes.data());

    if (! output->write (bytes.data(), size))
    {
        // As JUCE's: the header still written, so a full disk leaves a readable file.
        writeHeader();
        writeFailed = true;
        return false;
    }

    // Counted only after the whole block was written, as the header's sizes come from this.
    dataBytes += size;
    return true;
}

bool PcmWavWriter::flush()
{
    // Taken before writeHeader() may add a pad byte, so the next block overwrites the pad and the
    // samples stay contiguous.
    const auto end = output->getPosition();
    writeHeader();
    return output->setPosition (end);
}

bool PcmWavWriter::writeHeader()
{
    // One mono 24-bit frame is 3 bytes and gets a pad. The pad is left out of dataBytes but
    // counted in the RIFF size.
    if ((dataBytes & 1) != 0) // pad to an even length
        output->writeByte (0);

    if (headerPosition != output->getPosition() && ! output->setPosition (headerPosition))
        return false;

    const auto bytesOfHeader = header (sampleRate, (int) numChannels, (int) bitsPerSample, dataBytes);
    return output->write (bytesOfHeader.data(), bytesOfHeader.size());
}

std::array<std::uint8_t, PcmWavWriter::headerBytes> PcmWavWriter::header (double rate, int channels, int bits,
                                                                           std::uint64_t dataBytes) noexcept
{
    // JUCE's layout: a fixed size, so that a file can become RF64 when it is finished. A RIFF
    // file holds a JUNK chunk where an RF64 one has its ds64 chunk and the longer fmt chunk.
    std::array<std::uint8_t, headerBytes> bytes {};
    LittleEndian out { bytes.data() };

    const auto frameBytes = (std::uint32_t) (channels * bits / 8);
    const bool rf64 = dataBytes >= 0x100000000ull;
    // Everything after the first 8 bytes of the file: 96 bytes of header, the samples and their
    // pad. 3 bytes of samples give 100.
    auto riffSize = (std::uint64_t) (4 + 8 + 40 + 8) + dataBytes + (dataBytes & 1) + (8 + 28);
    riffSize += riffSize & 1;

    out.name (rf64 ? "RF64" : "RIFF");
    out.u32 (rf64 ? 0xffffffffu : (std::uint32_t) riffSize);
    out.name ("WAVE");

    if (rf64)
    {
        out.name ("ds64");
        out.u32 (28);
        out.u64 (riffSize);
        out.u64 (dataBytes);
        out.zeros (12);
        out.name ("fmt ");
        out.u32 (40);
        out.u16 (0xfffe); // WAVE_FORMAT_EXTENSIBLE
    }
    else
    {
        out.name ("JUNK");
        // The 24 extra bytes make up for the shorter fmt chunk: 8 + 52 + 8 + 16 here equals 8 + 28
        // + 8 + 40 for RF64, so the samples start at byte 104 either way.
        out.u32 (28 + 24);
        out.zeros (28 + 24);
        out.name ("fmt ");
        out.u32 (16);
        out.u16 (1); // WAVE_FORMAT_PCM
    }

    out.u16 ((std::uint32_t) channels);
    out.u32 ((std::uint32_t) (int) rate);
    // Bytes per second: 24-bit stereo at 48 kHz is 6 * 48000 = 288000.
    out.u32 ((std::uint32_t) (int) ((double) frameBytes * rate));
    out.u16 (frameBytes);
    out.u16 ((std::uint32_t) bits);

    if (rf64)
    {
        static constexpr std::uint8_t pcmGuidTail[8] { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        out.u16 (22); // cbSize
        out.u16 ((std::uint32_t) bits); // wValidBitsPerSample
        out.u32 (0); // no channel mask for mono and stereo
        // From here the sub-format GUID, field by field; its leading 1 is the PCM tag.
        out.u32 (1);
        out.u16 (0);
        out.u16 (0x10);
        out.bytes (pcmGuidTail, sizeof (pcmGuidTail));
    }

    out.name ("data");
    // JUCE's (int) of the frames' bytes: RF64's -1 is 0xffffffff.
    out.u32 (rf64 ? 0xffffffffu : (std::uint32_t) dataBytes);
    jassert (out.at == bytes.data() + headerBytes);
    return bytes;
}

} // namespace render
