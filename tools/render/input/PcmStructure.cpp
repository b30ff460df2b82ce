#include "input/PcmStructure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <cstdint>
#include <cstdio>

namespace render
{
namespace
{
    using int64 = juce::int64;

    /** Random access to the header bytes; any read outside the stream fails. */
    class Bytes
    {
    public:
        explicit Bytes (juce::InputStream& s) : in (s), size (std::max<int64> (0, s.getTotalLength())) {}

        bool read (int64 pos, void* dest, int n)
        {
            if (pos < 0 || pos + n > size || ! in.setPosition (pos))
                return false;
            return in.read (dest, n) == n;
        }

        bool le16 (int64 pos, uint32_t& v) { std::uint8_t b[2]; if (! read (pos, b, 2)) return false; v = b[0] | (uint32_t) b[1] << 8; return true; }
        bool be16 (int64 pos, uint32_t& v) { std::uint8_t b[2]; if (! read (pos, b, 2)) return false; v = (uint32_t) b[0] << 8 | b[1]; return true; }
        bool le32 (int64 pos, uint32_t& v)
        {
            std::uint8_t b[4];
            if (! read (pos, b, 4)) return false;
            v = b[0] | (uint32_t) b[1] << 8 | (uint32_t) b[2] << 16 | (uint32_t) b[3] << 24;
            return true;
        }
        bool be32 (int64 pos, uint32_t& v)
        {
            std::uint8_t b[4];
            if (! read (pos, b, 4)) return false;
            v = (uint32_t) b[0] << 24 | (uint32_t) b[1] << 16 | (uint32_t) b[2] << 8 | b[3];
            return true;
        }
        bool le64 (int64 pos, std::uint64_t& v)
        {
            uint32_t lo = 0, hi = 0;
            if (! le32 (pos, lo) || ! le32 (pos + 4, hi)) return false;
            v = lo | (std::uint64_t) hi << 32;
            return true;
        }

        juce::InputStream& in;
        const int64 size;
    };

    struct ChunkId
    {
        char c[4] {};

        bool is (const char* name) const { return std::memcmp (c, name, 4) == 0; }

        bool printable() const
        {
            for (auto ch : c)
                if ((unsigned char) ch < 0x20 || (unsigned char) ch > 0x7e)
                    return false;
            return true;
        }

        std::string text() const { return "'" + std::string (c, 4) + "'"; }
    };

    std::string num (int64 v) { return std::to_string (v); }
    std::string num (std::uint64_t v) { return std::to_string (v); }

    std::string bytesAt (const ChunkId& id, std::uint64_t size, int64 pos)
    {
        return "its " + id.text() + " chunk (" + num (size) + " bytes at byte " + num (pos) + ")";
    }

    std::string pastTheEnd (const ChunkId& id, std::uint64_t size, int64 pos, int64 fileSize)
    {
        return bytesAt (id, size, pos) + " runs past the end of the file (" + num (fileSize) + " bytes)";
    }

    /** Why a chunk name is not where the previous chunk's size says the next one starts. */
    std::string lostChunkList (Bytes& b, int64 pos, const ChunkId& previous, std::uint64_t previousSize, bool previousOdd)
    {
        ChunkId unpadded;
        if (previousOdd && b.read (pos - 1, unpadded.c, 4) && unpadded.printable())
            return "its " + previous.text() + " chunk has an odd size (" + num (previousSize)
                 + " bytes) but no pad byte after it, so the chunks that follow cannot be found";

        return "its chunk list is damaged at byte " + num (pos) + " (no chunk name there), so the audio cannot be located";
    }

    bool plausibleSampleSize (int64 bits, bool isFloat)
    {
        return isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    }

    std::string unreadableSampleSize (int64 bits, bool isFloat)
    {
        return num (bits) + "-bit " + (isFloat ? "float" : "integer")
             + " samples are not a sample format kdv-render reads (8, 16, 24 or 32-bit integer, 32-bit float)";
    }

    /** What keeps JUCE's XML parser, which reads a WAV's iXML and axml chunks, from parsing
        a chunk's text safely: it reads past the end of text that is not UTF-8, loops on a
        processing instruction inside the document, and recurses once per nesting level. */
    std::string xmlTextProblem (const std::vector<char>& text)
    {
        auto length = text.size();
        while (length > 0 && text[length - 1] == '\0')
            --length; // the usual padding

        if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) length))
            return "is not UTF-8 text";

        int depth = 0;
        for (size_t i = 0; i + 1 < length; ++i)
        {
            if (text[i] != '<')
                continue;
            if (text[i + 1] == '?' && i > 0)
                return "holds a processing instruction inside the document";
            if (text[i + 1] == '/')
                --depth;
            else if (text[i + 1] != '?' && text[i + 1] != '!' && ++depth > 256)
                return "nests elements more than 256 deep";
        }
        return {};
    }

    constexpr uint32_t unknownSize = 0xffffffffu;

    /** Whether a data chunk is one a program writing to a pipe left behind, its sizes never
        filled in: 0xFFFFFFFF (more than the file holds), or 0 under a RIFF size it could not
        fill in either, with audio after its header rather than another chunk. */
    bool runsToTheEnd (Bytes& b, uint32_t dataSize, int64 contentStart, uint32_t riffSize)
    {
        if (dataSize == unknownSize)
            return contentStart + (int64) dataSize > b.size;

        if (dataSize != 0 || (riffSize != 0 && riffSize != unknownSize) || contentStart >= b.size)
            return false;

        // An empty data chunk with a chunk after it is just empty.
        ChunkId next;
        uint32_t nextSize = 0;
        return ! (b.read (contentStart, next.c, 4) && next.printable() && b.le32 (contentStart + 4, nextSize)
                  && contentStart + 8 + (int64) nextSize <= b.size);
    }

    //==============================================================================
    // WAV, as juce::WavAudioFormatReader walks it: chunk after chunk while the position is
    // inside the RIFF size and the file; every chunk ends at its size plus a pad byte.
    // `ignoreRiffSize` walks to the end of the file instead, for a RIFF size of 0.
    void walkWav (Bytes& b, bool rf64, bool ignoreRiffSize, StructureCheck& result)
    {
        auto& layout = result.layout;
        const auto fail = [&result] (std::string s) { result.problem = std::move (s); };

        uint32_t riffSize32 = 0;
        b.le32 (4, riffSize32);
        std::uint64_t riffEnd = 8 + (std::uint64_t) riffSize32;
        std::uint64_t rf64DataSize = 0;
        int64 pos = 12;

        if (rf64)
        {
            ChunkId id;
            uint32_t size = 0;
            std::uint64_t riffSize64 = 0;
            if (! b.read (12, id.c, 4) || ! id.is ("ds64") || ! b.le32 (16, size) || size < 28
                || ! b.le64 (20, riffSize64) || ! b.le64 (28, rf64DataSize))
                return fail ("it is an RF64 file without a valid ds64 chunk, so the audio cannot be located");

            riffEnd = 8 + std::min<std::uint64_t> (riffSize64, (std::uint64_t) 1 << 62);
            pos = 20 + (int64) size + (size & 1);
        }

        const auto end = ignoreRiffSize ? b.size : (int64) std::min<std::uint64_t> (riffEnd, (std::uint64_t) b.size);

        bool haveFormat = false, haveData = false;
        int64 frameBytes = 0;
        ChunkId previous;
        std::uint64_t previousSize = 0;

        while (pos < end && pos + 8 <= b.size)
        {
            ChunkId id;
            uint32_t size = 0;
            b.read (pos, id.c, 4);
            b.le32 (pos + 4, size);
            const int64 contentStart = pos + 8;
            int64 chunkEnd = contentStart + (int64) size + (size & 1);
            const bool runsPast = contentStart + (int64) size > b.size;

            if (! id.printable())
            {
                if (! haveData)
                    return fail (lostChunkList (b, pos, previous, previousSize, (previousSize & 1) != 0));

                // Trailing bytes after the audio: JUCE's reader skips them by their "size", or
                // stops at a zero one, and reads nothing from them.
                if (size == 0)
                    break;
                pos = chunkEnd;
                continue;
            }

            if (id.is ("fmt "))
            {
                if (haveFormat)
                    return fail ("it has a second fmt chunk at byte " + num (pos) + "; the format is ambiguous");
                if (haveData)
                    return fail ("its fmt chunk comes after the data chunk");
                if (size < 16)
                    return fail ("its fmt chunk is " + num ((int64) size) + " bytes long, too short for a format (16 bytes at least)");
                if (runsPast)
                    return fail (pastTheEnd (id, size, pos, b.size));

                uint32_t tag = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
                b.le16 (contentStart, tag);
                b.le16 (contentStart + 2, channels);
                b.le32 (contentStart + 4, rate);
                b.le16 (contentStart + 12, blockAlign);
                b.le16 (contentStart + 14, bits);

                bool isFloat = tag == 3;
                bool isPcm = tag == 1;

                if (tag == 0xfffe)
                {
                    static constexpr std::uint8_t guidTail[12] { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38 };
                    std::uint8_t guid[16] {};
                    if (size < 40 || ! b.read (contentStart + 24, guid, 16))
                        return fail ("its extensible fmt chunk is " + num ((int64) size) + " bytes long, too short (40 bytes at least)");

                    const bool standard = std::memcmp (guid + 2, guidTail, 12) == 0 && guid[14] == 0x9b && guid[15] == 0x71 && guid[1] == 0;
                    isPcm = standard && guid[0] == 1;
                    isFloat = standard && guid[0] == 3;
                }

                if (channels == 0)
                    return fail ("its header gives 0 channels");
                if (rate == 0)
                    return fail ("its header gives a sample rate of 0 Hz");
                if (! isPcm && ! isFloat)
                {
                    char hex[8];
                    std::snprintf (hex, sizeof (hex), "0x%04X", (unsigned) tag);
                    return fail ("it holds audio in an encoding kdv-render does not read (WAV format " + std::string (hex)
                                 + "); kdv-render reads integer PCM and 32-bit float WAV");
                }
                if (! plausibleSampleSize (bits, isFloat))
                    return fail (unreadableSampleSize (bits, isFloat));

                // More than two channels are refused by the caller, with their count.
                frameBytes = (int64) channels * (int64) bits / 8;
                if (channels <= 2 && blockAlign != 0 && (int64) blockAlign != frameBytes)
                    return fail ("its block align (" + num ((int64) blockAlign) + " bytes) does not fit " + num ((int64) channels)
                                 + " channels of " + num ((int64) bits) + "-bit samples (" + num (frameBytes) + " bytes)");

                haveFormat = true;
                layout.numChannels = channels;
                layout.sampleRate = rate;
                layout.bitsPerSample = bits;
                layout.isFloat = isFloat;
            }
            else if (id.is ("data"))
            {
                if (haveData)
                    return fail ("it has a second data chunk at byte " + num (pos) + "; the audio is ambiguous");
                if (! haveFormat)
                    return fail ("its data chunk comes before any fmt chunk, so its samples cannot be read");

                // The data may run past the end: a cut-off file, reported as such by the caller.
                std::uint64_t dataSize = size;
                if (rf64)
                {
                    // Checked here: JUCE's reader overflows on a size near 2^64 and reads
                    // another length than this check (the fuzzer's RF64 seed found it).
                    if (rf64DataSize > (std::uint64_t) (b.size - contentStart))
                        return fail ("the file is cut off (its ds64 chunk announces " + std::to_string (rf64DataSize)
                                     + " bytes of audio; " + num (b.size - contentStart) + " follow the data chunk)");
                    dataSize = rf64DataSize;
                    if (rf64DataSize > 0)
                        chunkEnd = contentStart + (int64) std::min<std::uint64_t> (rf64DataSize + (rf64DataSize & 1), (std::uint64_t) 1 << 62);
                }
                else if (runsToTheEnd (b, size, contentStart, riffSize32))
                {
                    dataSize = (std::uint64_t) (b.size - contentStart);
                    chunkEnd = b.size;
                    layout.streamedDataAt = pos;
                }

                haveData = true;
                layout.numFrames = (int64) (dataSize / (std::uint64_t) frameBytes);
                if (! rf64)
                    layout.dataAt = contentStart;
            }
            else
            {
                static const char* const parsed[] { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" };
                const bool readByJuce = std::any_of (std::begin (parsed), std::end (parsed), [&id] (const char* n) { return id.is (n); });

                if (runsPast && (readByJuce || ! haveData))
                    return fail (pastTheEnd (id, size, pos, b.size));

                if ((id.is ("iXML") || id.is ("axml")) && ! runsPast)
                {
                    std::vector<char> text ((size_t) size);
                    if (size > 0 && ! b.read (contentStart, text.data(), (int) size))
                        return fail (pastTheEnd (id, size, pos, b.size));
                    if (const auto problem = xmlTextProblem (text); ! problem.empty())
                        return fail ("its " + id.text() + " metadata chunk " + problem + ", which kdv-render's WAV reader cannot parse safely");
                }

                // JUCE's reader stops at an empty chunk it does not know, so no audio after it is found.
                if (size == 0 && ! readByJuce)
                {
                    if (! haveData)
                        return fail ("its " + id.text() + " chunk at byte " + num (pos)
                                     + " is empty, and kdv-render's WAV reader cannot read past an empty chunk to the audio");
                    break;
                }
            }

            previous = id;
            previousSize = size;
            pos = chunkEnd;
        }

        // A chunk header cut short by the end of the file: JUCE's reader still takes the data
        // or fmt chunk it names (the fuzzer found a second data chunk there, read as empty).
        if (haveData && pos < end && pos + 4 <= b.size && pos + 8 > b.size)
        {
            ChunkId id;
            b.read (pos, id.c, 4);
            if (id.is ("data") || id.is ("fmt "))
                return fail ("it has a second " + std::string (id.is ("data") ? "data" : "fmt") + " chunk at byte " + num (pos)
                             + ", cut short by the end of the file; the audio is ambiguous");
        }

        if (! haveFormat)
            return fail ("it has no fmt chunk, so its format is unknown");

        if (! haveData)
        {
            if (! rf64 && riffEnd < (std::uint64_t) b.size)
                return fail ("its RIFF size (" + num ((int64) riffSize32) + " bytes) ends before the data chunk, so the audio cannot be located");
            return fail ("it has no data chunk, so the audio cannot be located");
        }
    }

    void checkWav (Bytes& b, bool rf64, StructureCheck& result)
    {
        walkWav (b, rf64, false, result);

        // A RIFF size of 0 ends the file before its first chunk. A program writing to a pipe
        // may leave it so; the file is then taken if its audio runs to the end, and refused
        // as before otherwise.
        uint32_t riffSize = 0;
        if (rf64 || result.problem.empty() || ! b.le32 (4, riffSize) || riffSize != 0)
            return;

        StructureCheck walkedToTheEnd;
        walkedToTheEnd.applies = true;
        walkWav (b, false, true, walkedToTheEnd);

        if (walkedToTheEnd.problem.empty() && walkedToTheEnd.layout.streamedDataAt >= 0)
            result = walkedToTheEnd;
    }

    /** JUCE's reader of Apple's 'cate' (loop category) chunk steps through it in 50, 118 or
        168-byte records and looks at three bytes wherever it lands, also at the very end of
        its copy of the chunk, past it. Walks the chunk the same way: false when it would. */
    bool cateWalkStaysInside (Bytes& b, int64 contentStart, uint32_t size)
    {
        const auto from = contentStart + 4;
        const auto available = std::max<int64> (0, b.size - from);
        const auto n = size >= 4 ? std::min<int64> (size - 4, available) : available; // JUCE reads the rest when the size is short
        std::vector<char> d ((size_t) n);
        if (n > 0 && ! b.read (from, d.data(), (int) n))
            return false;

        const auto isTag = [&d] (int64 i)
        {
            const auto c = [&d, i] (int k) { return d[(size_t) (i + k)]; };
            return c (0) >= 'A' && c (0) <= 'Z' && c (1) >= 'a' && c (1) <= 'z' && c (2) >= 'a' && c (2) <= 'z';
        };

        static const char* const genres[] { "Rock/Blues", "Electronic/Dance", "Jazz", "Urban", "World/Ethnic",
                                            "Cinematic/New Age", "Orchestral", "Country/Folk", "Experimental", "Other Genre" };

        for (int64 i = 0; i < n;)
        {
            if (i + 3 > n)
                return false;

            bool isGenre = false;
            if (isTag (i))
            {
                const auto end = std::find (d.begin() + (std::ptrdiff_t) i, d.end(), '\0');
                const std::string tag (d.begin() + (std::ptrdiff_t) i, end);
                isGenre = std::any_of (std::begin (genres), std::end (genres), [&tag] (const char* g) { return tag == g; });
            }

            i += isGenre ? 118 : 50;

            if (i < n && d[(size_t) i] == 0)
            {
                if (i + 52 < n && isTag (i + 50))        i += 50;
                else if (i + 120 < n && isTag (i + 118)) i += 118;
                else if (i + 170 < n && isTag (i + 168)) i += 168;
            }
        }

        return true;
    }

    //==============================================================================
    // AIFF and AIFF-C, as juce::AiffAudioFormatReader walks them: chunks inside the FORM
    // size, each aligned to an even position.
    void checkAiff (Bytes& b, StructureCheck& result)
    {
        auto& layout = result.layout;
        layout.isAiff = true;
        const auto fail = [&result] (std::string s) { result.problem = std::move (s); };

        uint32_t formSize = 0;
        b.be32 (4, formSize);
        const int64 formEnd = 8 + (int64) (std::int32_t) formSize; // JUCE reads the size as a signed int
        const int64 end = std::min (formEnd, b.size);

        bool haveVersion = false, haveFormat = false, haveData = false;
        int64 frameBytes = 0, announcedFrames = 0;
        ChunkId previous;
        std::uint64_t previousSize = 0;
        int64 pos = 12;

        while (pos < end && pos + 8 <= b.size)
        {
            ChunkId id;
            uint32_t size = 0;
            b.read (pos, id.c, 4);
            b.be32 (pos + 4, size);
            const int64 contentStart = pos + 8;
            const int64 chunkEnd = contentStart + (int64) size;
            const bool runsPast = chunkEnd > b.size;

            // After the audio, JUCE's reader walks on through bytes that are not chunks (unless
            // FVER, COMM and SSND were all seen), and reads any chunk name it meets there.
            if (! id.printable() && ! haveData)
                return fail (lostChunkList (b, pos, previous, previousSize, (previousSize & 1) != 0));

            const bool known = id.is ("FVER") || id.is ("COMM") || id.is ("SSND") || id.is ("MARK") || id.is ("COMT")
                            || id.is ("INST") || id.is ("basc") || id.is ("cate");

            if (runsPast && (known || ! haveData) && id.printable() && ! id.is ("SSND"))
                return fail (pastTheEnd (id, size, pos, b.size));

            if (id.is ("FVER"))
            {
                uint32_t version = 0;
                if (size < 4 || ! b.be32 (contentStart, version) || (version != 0 && version != 0xa2805140))
                {
                    if (! haveData || ! haveFormat)
                        return fail ("its FVER chunk gives an unknown AIFF-C version, so the file cannot be read");
                    break;
                }
                haveVersion = true;
            }
            else if (id.is ("COMM"))
            {
                if (haveFormat)
                    return fail ("it has a second COMM chunk at byte " + num (pos) + "; the format is ambiguous");
                if (haveData)
                    return fail ("its COMM chunk comes after the SSND chunk");
                if (size < 18)
                    return fail ("its COMM chunk is " + num ((int64) size) + " bytes long, too short for a format (18 bytes at least)");

                uint32_t channels = 0, frames = 0, bits = 0, exponent = 0, mantissaHigh = 0, mantissaLow = 0;
                std::uint8_t rateBytes[10] {};
                b.be16 (contentStart, channels);
                b.be32 (contentStart + 2, frames);
                b.be16 (contentStart + 6, bits);
                b.read (contentStart + 8, rateBytes, 10);
                b.be16 (contentStart + 8, exponent);
                b.be32 (contentStart + 10, mantissaHigh);
                b.be32 (contentStart + 14, mantissaLow);

                bool isFloat = false;
                if (size > 18)
                {
                    ChunkId compression;
                    if (! b.read (contentStart + 18, compression.c, 4))
                        return fail ("its COMM chunk is cut short");

                    if (compression.is ("fl32") || compression.is ("FL32"))
                        isFloat = true;
                    else if (! compression.is ("NONE") && ! compression.is ("twos") && ! compression.is ("sowt"))
                        return fail ("it holds audio in an encoding kdv-render does not read (AIFF-C compression "
                                     + compression.text() + "); kdv-render reads integer PCM and 32-bit float AIFF");
                }

                if (channels == 0)
                    return fail ("its header gives 0 channels");
                if (! plausibleSampleSize (bits, isFloat))
                    return fail (unreadableSampleSize (bits, isFloat));
                if (frames > 0x7fffffffu)
                    return fail ("its COMM chunk announces " + num ((int64) frames)
                                 + " sample frames, more than kdv-render reads from an AIFF file (2147483647)");

                // The rate is an 80-bit extended float. JUCE's reader truncates it to whole hertz
                // and reads only 2 Hz to 2^29 Hz; outside that, the true value goes to the range check.
                const int byte0 = rateBytes[0];
                const bool juceReadsRate = (byte0 & 0x80) == 0 && byte0 > 0x3f && byte0 <= 0x40 && ! (byte0 == 0x40 && rateBytes[1] > 0x1c);
                const auto mantissa = (double) mantissaHigh * 4294967296.0 + (double) mantissaLow;
                const auto trueRate = (mantissa == 0.0 ? 0.0 : std::ldexp (mantissa, (int) (exponent & 0x7fff) - 16383 - 63))
                                    * ((exponent & 0x8000) != 0 ? -1.0 : 1.0);
                layout.sampleRate = juceReadsRate ? (double) (mantissaHigh >> (16414 - (int) exponent)) : trueRate;

                if (! (layout.sampleRate > 0.0))
                    return fail ("its header gives a sample rate of " + juce::String (trueRate, 0).toStdString() + " Hz");

                haveFormat = true;
                layout.numChannels = channels;
                layout.bitsPerSample = bits;
                layout.isFloat = isFloat;
                frameBytes = (int64) channels * (int64) bits / 8;
                announcedFrames = frames;
                layout.numFrames = frames; // an AIFF without SSND holds no audio only when this is 0
            }
            else if (id.is ("SSND"))
            {
                if (haveData)
                    return fail ("it has a second SSND chunk at byte " + num (pos) + "; the audio is ambiguous");
                if (! haveFormat)
                    return fail ("its SSND chunk comes before the COMM chunk, so its samples cannot be read");
                if (size < 8)
                    return fail ("its SSND chunk is " + num ((int64) size) + " bytes long, too short (8 bytes at least)");

                uint32_t offset = 0;
                b.be32 (contentStart, offset);
                if (offset > size - 8)
                    return fail ("its SSND chunk's data offset (" + num ((int64) offset) + " bytes) points past the chunk's end");

                haveData = true;
                // JUCE's reader bounds the length by the whole chunk, offset fields included.
                layout.numFrames = std::min (announcedFrames, (int64) size / frameBytes);
            }
            else if (id.is ("cate"))
            {
                if (! cateWalkStaysInside (b, contentStart, size))
                    return fail ("its 'cate' chunk is malformed: its records do not fill it");
            }
            else if (id.is ("MARK") || id.is ("COMT"))
            {
                // JUCE's reader believes the count (read even from a chunk too short to hold it)
                // and reads that many entries, on past the chunk: 65535 of them from a few bytes
                // take seconds. Each entry needs 8 bytes.
                uint32_t count = 0;
                if (b.be16 (contentStart, count) && count > 0 && (std::uint64_t) count * 8 + 2 > size)
                    return fail ("its " + id.text() + " chunk announces " + num ((int64) count) + " entries, more than its "
                                 + num ((int64) size) + " bytes can hold");
            }
            else if (! known && haveVersion && haveData && haveFormat)
            {
                break;
            }

            previous = id;
            previousSize = size;
            pos = chunkEnd + (chunkEnd & 1);
        }

        if (! haveFormat)
        {
            if (formEnd < b.size && formEnd < 12 + 8)
                return fail ("its FORM size (" + num ((int64) (std::int32_t) formSize) + " bytes) leaves no room for any chunk");
            return fail ("it has no COMM chunk, so its format is unknown");
        }

        if (! haveData && announcedFrames > 0)
        {
            if (formEnd < b.size)
                return fail ("its FORM size (" + num ((int64) (std::int32_t) formSize) + " bytes) ends before the SSND chunk, so the audio cannot be located");
            return fail ("it has no SSND chunk, so the audio cannot be located");
        }
    }
} // namespace

StructureCheck checkPcmStructure (juce::InputStream& in)
{
    Bytes b (in);
    StructureCheck result;
    ChunkId magic, type;

    if (! b.read (0, magic.c, 4) || ! b.read (8, type.c, 4))
        return result;

    if ((magic.is ("RIFF") || magic.is ("RF64")) && type.is ("WAVE"))
    {
        result.applies = true;
        checkWav (b, magic.is ("RF64"), result);
    }
    else if (magic.is ("FORM") && (type.is ("AIFF") || type.is ("AIFC")))
    {
        result.applies = true;
        checkAiff (b, result);
    }

    return result;
}

std::string layoutMismatch (const PcmLayout& layout, const juce::AudioFormatReader& reader)
{
    const auto differs = [] (const char* what, auto expected, auto found)
    {
        return std::string (what) + " " + num ((int64) expected) + " in the header, " + num ((int64) found) + " as read";
    };

    if ((juce::int64) reader.numChannels != layout.numChannels)
        return differs ("channels", layout.numChannels, reader.numChannels);
    if ((juce::int64) reader.bitsPerSample != layout.bitsPerSample)
        return differs ("bits per sample", layout.bitsPerSample, reader.bitsPerSample);
    if (reader.sampleRate != layout.sampleRate)
        return differs ("sample rate", layout.sampleRate, reader.sampleRate);
    if (reader.usesFloatingPointData != layout.isFloat)
        return differs ("float samples", layout.isFloat, reader.usesFloatingPointData);
    if (reader.lengthInSamples != layout.numFrames)
        return differs ("frames", layout.numFrames, reader.lengthInSamples);
    return {};
}

} // namespace render
