#include "output/OpusEnd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>
#include <vector>

namespace render
{
namespace
{
    constexpr int granuleRate = 48000; // Ogg Opus counts granules at 48 kHz, whatever the rate
    // The encoder's look-ahead in granules: libopus's 2.5 ms plus its 4 ms delay compensation.
    constexpr int lookAheadGranules = 312;
    constexpr int headerBytes = 27;

    std::uint32_t oggCrc (const unsigned char* data, size_t n, std::uint32_t crc) noexcept
    {
        static const auto table = []
        {
            std::array<std::uint32_t, 256> t {};
            for (std::uint32_t i = 0; i < 256; ++i)
            {
                std::uint32_t r = i << 24;
                for (int b = 0; b < 8; ++b)
                    r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
                t[i] = r;
            }
            return t;
        }();
        for (size_t i = 0; i < n; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xffu];
        return crc;
    }

    std::int64_t readLe64 (const unsigned char* p) noexcept
    {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | p[i];
        return (std::int64_t) v;
    }

    void writeLe (unsigned char* p, std::uint64_t v, int bytes) noexcept
    {
        for (int i = 0; i < bytes; ++i, v >>= 8)
            p[i] = (unsigned char) (v & 0xffu);
    }

    /** The length of the page at `p` (of `available` bytes), or 0 if none starts there. */
    size_t pageLength (const unsigned char* p, size_t available) noexcept
    {
        if (available < headerBytes || std::memcmp (p, "OggS", 4) != 0 || p[4] != 0)
            return 0;
        const size_t segments = p[26];
        if (available < headerBytes + segments)
            return 0;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += p[headerBytes + i];
        return headerBytes + segments + body;
    }
}

int OpusEnd::paddingFrames (std::int64_t frames, double sampleRate) noexcept
{
    const int rate = (int) sampleRate;
    if (rate <= 0 || granuleRate % rate != 0 || frames <= 0)
        return 0;
    const int factor = granuleRate / rate;
    const int frameLength = rate / 50; // libsndfile's packets: 20 ms
    const int filled = (int) (frames % frameLength);
    // At its end libsndfile encodes the frames left in its buffer and the encoder's
    // look-ahead after them: as one 20 ms packet only where they need more than 10 ms
    // and fit in 20. A shorter last packet decodes to garbage in the render's last few ms,
    // and more than fit make it encode its stale buffer again.
    const int fewest = (frameLength * factor / 2 - lookAheadGranules) / factor + 1;
    const int most = (frameLength * factor - lookAheadGranules) / factor;
    if (filled >= fewest && filled <= most)
        return 0;
    // Silence after the end until the last buffer holds `fewest` frames (a whole frame's
    // more where the render's last frame is full or nearly): one 20 ms packet then ends the
    // stream, and the render's last frames are all encoded as they are, none repeated.
    return ((fewest - filled) % frameLength + frameLength) % frameLength;
}

std::string OpusEnd::trimPadding (int descriptor, int padding, double sampleRate)
{
    if (padding <= 0)
        return {};

    struct stat info {};
    if (::fstat (descriptor, &info) != 0)
        return std::strerror (errno);

    // The last page is within the file's last 64 KiB (a page holds at most 65307 bytes).
    const auto size = (std::int64_t) info.st_size;
    const auto tailStart = std::max<std::int64_t> (0, size - 65307 - 1);
    std::vector<unsigned char> tail ((size_t) (size - tailStart));
    if (::pread (descriptor, tail.data(), tail.size(), (off_t) tailStart) != (ssize_t) tail.size())
        return "cannot read the file's end back";

    // The page that ends exactly at the file's end, with the end-of-stream flag.
    size_t at = tail.size();
    for (size_t i = tail.size() >= headerBytes ? tail.size() - headerBytes + 1 : 0; i-- > 0;)
        if (tail[i] == 'O' && pageLength (tail.data() + i, tail.size() - i) == tail.size() - i && (tail[i + 5] & 0x04) != 0)
        {
            at = i;
            break;
        }
    if (at == tail.size())
        return "no last Ogg page found";

    unsigned char* page = tail.data() + at;
    const auto granule = readLe64 (page + 6);
    const auto trim = (std::int64_t) padding * (granuleRate / (int) sampleRate);
    // The trim may not reach back past the page's start: the previous page's position.
    std::int64_t pageStart = 0;
    for (size_t i = at >= headerBytes ? at - headerBytes + 1 : 0; i-- > 0;)
        if (tail[i] == 'O' && pageLength (tail.data() + i, at - i) == at - i)
        {
            pageStart = readLe64 (tail.data() + i + 6);
            break;
        }
    if (granule - trim < pageStart)
        return "the last page is too short to trim";

    writeLe (page + 6, (std::uint64_t) (granule - trim), 8);
    writeLe (page + 22, 0, 4);
    writeLe (page + 22, oggCrc (page, tail.size() - at, 0), 4);

    if (::pwrite (descriptor, page, headerBytes, (off_t) (tailStart + (std::int64_t) at)) != headerBytes)
        return std::strerror (errno);
    return {};
}

} // namespace render
