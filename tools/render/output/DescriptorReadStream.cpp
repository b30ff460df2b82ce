/*
 * Reads through a borrowed descriptor, passing its own position to each pread and advancing it by
 * what arrived.
 */
#include "output/DescriptorReadStream.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{

juce::int64 DescriptorReadStream::getTotalLength()
{
    struct stat info {};
    return ::fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : 0;
}

bool DescriptorReadStream::setPosition (juce::int64 newPosition)
{
    // A position past the end is accepted; read then returns 0.
    position = std::max<juce::int64> (0, newPosition);
    return true;
}

int DescriptorReadStream::read (void* destination, int maxBytes)
{
    auto* bytes = static_cast<char*> (destination);
    int total = 0;

    while (total < maxBytes)
    {
        // One pread may return less than asked, so this repeats until the request is filled, the
        // file ends or an error occurs.
        const auto got = ::pread (descriptor, bytes + total, (size_t) (maxBytes - total), (off_t) position);

        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;

        total += (int) got;
        position += got;
    }

    return total;
}

} // namespace render
