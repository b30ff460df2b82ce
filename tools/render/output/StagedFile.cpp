#include "output/StagedFile.h"

#include "errors/RenderError.h"
#include "output/DescriptorReadStream.h"
#include "output/OutputDirectory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
    std::string quoted (const juce::File& f) { return "\"" + f.getFullPathName().toStdString() + "\""; }

    /** Writes to a descriptor it does not own, unbuffered: the writers hand it large blocks.
        Notes the first error in `error`, as not every writer checks what a write returns. */
    class DescriptorStream : public juce::OutputStream
    {
    public:
        DescriptorStream (int fd, int& firstError) : descriptor (fd), error (firstError) {}

        void flush() override {}

        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            if (::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
            {
                if (error == 0)
                    error = errno;
                return false;
            }

            position = newPosition;
            return true;
        }

        bool write (const void* data, size_t numBytes) override
        {
            const auto* bytes = static_cast<const char*> (data);

            while (numBytes > 0)
            {
                const auto written = ::write (descriptor, bytes, numBytes);

                if (written < 0)
                {
                    if (errno == EINTR)
                        continue;
                    if (error == 0)
                        error = errno;
                    return false;
                }

                bytes += written;
                numBytes -= (size_t) written;
                position += written;
            }

            return true;
        }

    private:
        const int descriptor;
        int& error;
        juce::int64 position = 0;
    };
}

StagedFile::StagedFile (const juce::File& target) : finalFile (target)
{
    static std::atomic<int> counter { 0 };

    const auto dir = target.getParentDirectory();

    if (const auto failed = createDirectories (dir); failed != 0)
        failOutput ("cannot create the directory " + quoted (dir) + ": " + std::strerror (failed));

    // Hidden, and named after the target so a leftover from a killed run is easy to place.
    // A name that is taken, by anything, is never opened: the next one is tried.
    for (int attempt = 0;; ++attempt)
    {
        temp = dir.getChildFile ("." + target.getFileName() + ".partial-" + juce::String ((int) ::getpid())
                                 + "-" + juce::String (counter++));
        descriptor = ::open (temp.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (descriptor >= 0)
            break;

        if (errno != EEXIST || attempt == 99)
            failOutput ("cannot write " + quoted (target) + ": " + std::strerror (errno));
    }
}

StagedFile::~StagedFile()
{
    if (descriptor >= 0)
        ::close (descriptor);

    if (! committed)
        ::unlink (temp.getFullPathName().toRawUTF8());
}

std::unique_ptr<juce::OutputStream> StagedFile::createStream()
{
    return std::make_unique<DescriptorStream> (descriptor, writeError);
}

std::unique_ptr<juce::InputStream> StagedFile::readBack()
{
    return std::make_unique<DescriptorReadStream> (descriptor);
}

int StagedFile::duplicateDescriptor() const
{
    return ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
}

juce::int64 StagedFile::size() const
{
    struct stat info {};
    return ::fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : 0;
}

void StagedFile::commit()
{
    // A write the system only reports on close (a full disk on a network share) fails here.
    const auto closed = ::close (descriptor);
    descriptor = -1;

    if (closed != 0 && writeError == 0)
        writeError = errno;

    if (writeError != 0)
        failOutput ("cannot write " + quoted (finalFile) + ": " + std::strerror (writeError));

    if (std::rename (temp.getFullPathName().toRawUTF8(), finalFile.getFullPathName().toRawUTF8()) != 0)
        failOutput ("cannot write " + quoted (finalFile) + ": " + std::strerror (errno));

    committed = true;
}

} // namespace render
