/*
 * Gives TagLib random access to a staged file by pread and pwrite at an offset kept here, so the
 * descriptor's shared offset stays put. Edits that change the size go through insert() or
 * removeBlock(), which shift the rest of the file with moveTail() before new bytes go in or the
 * end is cut off. A failed read, write or truncate is recorded here and in the staged file; the
 * steps of an edit consult that record, since TagLib's interface returns nothing from these calls.
 */
#include "output/TagLibStream.h"

#include "output/StagedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace render
{
namespace
{
    constexpr long blockBytes = 1 << 20;
}

TagLibStream::TagLibStream (StagedFile& file, const std::atomic<bool>* interrupt)
    : staged (file), cancel (interrupt), descriptor (file.duplicateDescriptor()), shownName (file.shownName())
{
    if (descriptor < 0)
        fail (std::strerror (errno));
}

TagLibStream::~TagLibStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

void TagLibStream::fail (const std::string& reason)
{
    // Later failures tend to follow from the first, so only the first reason is kept.
    if (firstFailure.empty())
        firstFailure = reason;
    staged.noteWriteFailure (reason);
}

TagLib::ByteVector TagLibStream::readBlock (unsigned long length)
{
    TagLib::ByteVector block ((unsigned int) length, 0);
    size_t got = 0;

    while (descriptor >= 0 && got < length)
    {
        // pread may deliver less than asked, so the loop goes on from what it has; 0 means the end
        // of the file.
        const auto n = ::pread (descriptor, block.data() + got, length - got, (off_t) (position + (long) got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail (std::strerror (errno));
        if (n <= 0)
            break;
        got += (size_t) n;
    }

    // Cut to the bytes really read: 10 asked with 4 left gives a block of 4, and at the end an
    // empty one.
    block.resize ((unsigned int) got);
    position += (long) got;
    return block;
}

bool TagLibStream::writeAt (long offset, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::pwrite (descriptor, data, size, (off_t) offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            fail (n < 0 ? std::strerror (errno) : "nothing could be written");
            return false;
        }
        data += n;
        size -= (size_t) n;
        offset += (long) n;
    }
    return true;
}

void TagLibStream::writeBlock (const TagLib::ByteVector& data)
{
    if (descriptor >= 0 && writeAt (position, data.data(), data.size()))
        position += (long) data.size();
}

void TagLibStream::moveTail (long from, long to)
{
    const auto end = length();
    if (from == to || from >= end)
        return;

    std::vector<char> block ((size_t) std::min (blockBytes, end - from));
    const auto moveBlock = [&] (long at, long size)
    {
        if (cancel != nullptr && cancel->load())
        {
            fail ("interrupted");
            return false;
        }
        const auto n = ::pread (descriptor, block.data(), (size_t) size, (off_t) at);
        if (n != size)
        {
            // The range lies within the length measured above, so a short read counts as a failure
            // rather than as the end.
            fail (n < 0 ? std::strerror (errno) : "the file changed while its tags were written");
            return false;
        }
        return writeAt (at - from + to, block.data(), (size_t) size);
    };

    if (to > from)
    {
        // Up: from the end down, so no block is overwritten before it has moved.
        for (auto blockEnd = end; blockEnd > from && firstFailure.empty();)
        {
            // With 2.5 MiB to move the blocks are 1, 1 and 0.5 MiB; the short one comes last, at
            // `from`.
            const auto size = std::min (blockBytes, blockEnd - from);
            if (! moveBlock (blockEnd - size, size))
                return;
            blockEnd -= size;
        }
    }
    else
    {
        // Down: from the start up, as each block lands below the bytes still to be read.
        for (auto at = from; at < end && firstFailure.empty(); at += blockBytes)
            if (! moveBlock (at, std::min (blockBytes, end - at)))
                return;
    }
}

void TagLibStream::insert (const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    const auto size = (long) data.size();
    const auto begin = (long) start, replaced = (long) replace;

    // Writing 10 bytes over 4 at 100 first moves the tail from 104 to 110. Writing 4 over 10
    // removes 6 bytes at 104, so the tail comes down from 110.
    if (size > replaced)
        moveTail (begin + replaced, begin + size);
    else if (size < replaced)
        removeBlock (start + data.size(), replace - data.size());

    if (firstFailure.empty() && writeAt (begin, data.data(), data.size()))
        position = begin + size;
}

void TagLibStream::removeBlock (unsigned long start, unsigned long length)
{
    const auto end = this->length();
    const auto from = (long) (start + length);
    moveTail (from, (long) start);
    // After a failed move the old end may still hold the only copy of some audio, so nothing is
    // cut. The maximum covers a range past the end: 30 bytes removed at 90 of 100 leaves 90, not
    // 70.
    if (firstFailure.empty())
        truncate (std::max ((long) start, end - (long) length));
}

void TagLibStream::seek (long offset, Position p)
{
    switch (p)
    {
        case Beginning: position = offset; break;
        case Current:   position += offset; break;
        case End:       position = length() + offset; break;
    }
    // A negative offset would make pread and pwrite fail.
    position = std::max (0L, position);
}

long TagLibStream::length()
{
    struct stat info {};
    if (descriptor < 0 || ::fstat (descriptor, &info) != 0)
        return 0;
    return (long) info.st_size;
}

void TagLibStream::truncate (long newLength)
{
    if (descriptor >= 0 && ::ftruncate (descriptor, (off_t) newLength) != 0)
        fail (std::strerror (errno));
}

} // namespace render
