#pragma once

#include <taglib/tiostream.h>

#include <atomic>
#include <string>

namespace render
{

class StagedFile;

/** TagLib's view of a staged file, through a duplicate of its descriptor (positioned reads
    and writes, so the staged file's own readers are not moved). TagLib's FileStream would
    do, but it ignores what its writes return; this notes the first failed write in the
    staged file (a full disk), so the file is never committed with half its tags. Inserting
    and removing move the audio in bounded blocks: memory stays flat whatever the length, and
    `cancel`, when set, stops the move between blocks (as a failure: nothing is committed). */
class TagLibStream : public TagLib::IOStream
{
public:
    TagLibStream (StagedFile& staged, const std::atomic<bool>* cancel);
    ~TagLibStream() override;

    TagLib::FileName name() const override { return shownName.c_str(); }
    TagLib::ByteVector readBlock (unsigned long length) override;
    void writeBlock (const TagLib::ByteVector& data) override;
    void insert (const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock (unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return descriptor >= 0; }
    void seek (long offset, Position p = Beginning) override;
    long tell() const override { return position; }
    long length() override;
    void truncate (long length) override;

    /** The first failure's reason; empty when none failed. */
    const std::string& failure() const noexcept { return firstFailure; }

private:
    void fail (const std::string& reason);
    bool writeAt (long offset, const char* data, size_t size);
    // Moves [from, end of file) to `to`, in blocks: backwards when it moves up.
    void moveTail (long from, long to);

    StagedFile& staged;
    const std::atomic<bool>* cancel;
    int descriptor = -1;
    long position = 0;
    std::string shownName, firstFailure;
};

} // namespace render
