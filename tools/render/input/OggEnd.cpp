/*
 * Searches the end of the stream backwards for an Ogg page that finishes exactly at the last byte,
 * then checks that page's end-of-stream flag. The stream is left at position 0, wherever it stood
 * before.
 */
#include "input/OggEnd.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace render
{

std::string oggEndProblem (juce::InputStream& stream)
{
    // Header, segment table and largest body add up to 65307 bytes, so a complete last page always
    // starts within the tail.
    constexpr juce::int64 longestPage = 27 + 255 + 255 * 255;
    const auto total = stream.getTotalLength();
    const auto from = std::max<juce::int64> (0, total - longestPage);

    std::vector<unsigned char> tail ((size_t) (total - from));
    stream.setPosition (from);
    const auto got = stream.read (tail.data(), (int) tail.size());
    stream.setPosition (0);
    if (got != (int) tail.size())
        return "the file could not be read to its end";

    // The last page that starts in the tail: it must end exactly where the file does.
    for (auto at = (juce::int64) tail.size() - 27; at >= 0; --at)
    {
        const auto* page = tail.data() + at;
        if (std::memcmp (page, "OggS", 4) != 0 || page[4] != 0)
            continue;

        const auto segments = (juce::int64) page[26];
        if (at + 27 + segments > (juce::int64) tail.size())
            return "the file is cut off (its last Ogg page is incomplete)";

        juce::int64 bodySize = 0;
        // The segment table holds the length of each segment: entries 255, 255 and 10 make a body
        // of 520 bytes.
        for (juce::int64 s = 0; s < segments; ++s)
            bodySize += page[27 + s];

        const auto end = at + 27 + segments + bodySize;
        if (end > (juce::int64) tail.size())
            return "the file is cut off (its last Ogg page is incomplete)";
        if (end < (juce::int64) tail.size())
            continue; // "OggS" inside a page's data, or data after the last page

        if ((page[5] & 0x04) == 0)
            return "the file is cut off (it ends without the Ogg stream's last page)";
        return {};
    }

    // Reached when no page start fits, including a file shorter than the 27-byte header.
    return "the file is cut off (its last Ogg page is incomplete)";
}

} // namespace render
