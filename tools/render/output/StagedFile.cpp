#include "output/StagedFile.h"

#include "errors/RenderError.h"
#include "output/DescriptorReadStream.h"
#include "output/OutputPaths.h"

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
    std::string pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

    /** Writes to a descriptor it does not own, unbuffered: the writers hand it large blocks.
        Notes the first failure in the staged file, as not every writer checks what a write
        returns. */
    class DescriptorStream : public juce::OutputStream
    {
    public:
        DescriptorStream (int fd, StagedFile& owner) : descriptor (fd), staged (owner) {}

        void flush() override {}

        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            if (::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
            {
                staged.noteWriteFailure (std::strerror (errno));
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
                    staged.noteWriteFailure (std::strerror (errno));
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
        StagedFile& staged;
        juce::int64 position = 0;
    };

    /** A fresh hidden name in `folder` beside `target`: ".<target's name>.partial-<pid>-<n>",
        the target's name cut (at a character's start) so that the whole fits the folder's
        longest name. Named after the target, so a leftover is easy to place. */
    juce::File temporaryName (const juce::File& folder, const juce::File& target)
    {
        static std::atomic<int> counter { 0 };

        const auto suffix = ".partial-" + std::to_string ((int) ::getpid()) + "-" + std::to_string (counter++);
        auto stem = target == juce::File() ? std::string ("kdv-render") : target.getFileName().toStdString();

        const auto longest = ::pathconf (pathOf (folder).c_str(), _PC_NAME_MAX);
        const auto room = (size_t) std::max<long> (16, longest > 0 ? longest : 255) - suffix.size() - 1;
        if (stem.size() > room)
        {
            stem.resize (room);
            while (! stem.empty() && ((unsigned char) stem.back() & 0xc0) == 0x80)
                stem.pop_back(); // a character's continuation bytes
            if (! stem.empty() && ((unsigned char) stem.back() & 0x80) != 0)
                stem.pop_back(); // its lead byte
        }

        return folder.getChildFile (stringOfBytes (("." + stem + suffix).c_str()));
    }

    /** Gives an unnamed file the name `path`; never replaces one. Returns 0 or the errno. */
    int linkUnnamed (int descriptor, const std::string& path)
    {
        if (::linkat (descriptor, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
            return 0;

        // AT_EMPTY_PATH needs a capability an ordinary user lacks; /proc's link does not.
        if (errno != ENOENT && errno != EPERM)
            return errno;

        const auto self = "/proc/self/fd/" + std::to_string (descriptor);
        return ::linkat (AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }

    /** Renames `from` onto `to` unless something is there; 0 or the errno (EEXIST). */
    int renameWithoutReplacing (const std::string& from, const std::string& to)
    {
        if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;

        if (errno != EINVAL && errno != ENOSYS)
            return errno;

        // A filesystem without RENAME_NOREPLACE: a hard link cannot replace either.
        if (::link (from.c_str(), to.c_str()) != 0)
            return errno;

        ::unlink (from.c_str());
        return 0;
    }
}

StagedFile::StagedFile (const juce::File& target, Naming naming)
    : finalFile (target),
      folder (target == juce::File() ? juce::File::getSpecialLocation (juce::File::tempDirectory) : target.getParentDirectory())
{
    if (naming == Naming::unnamedWherePossible)
    {
        descriptor = ::open (pathOf (folder).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);

        if (descriptor >= 0)
            return;

        // Only a filesystem without unnamed files takes the fallback.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            failCreate (errno);
    }

    // A name that is taken, by anything, is never opened: the next one is tried.
    for (int attempt = 0;; ++attempt)
    {
        temp = temporaryName (folder, target);
        descriptor = ::open (pathOf (temp).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (descriptor >= 0)
            break;

        if (errno != EEXIST || attempt == 99)
            failCreate (errno);
    }
}

void StagedFile::failCreate (int error) const
{
    if (finalFile == juce::File())
        failOutput ("cannot create a temporary file in \"" + pathOf (folder) + "\": " + std::strerror (error));
    failOutput ("cannot write " + shownName() + ": " + std::strerror (error));
}

StagedFile::~StagedFile()
{
    if (descriptor >= 0)
        ::close (descriptor);

    if (! committed && temp != juce::File())
        ::unlink (pathOf (temp).c_str());
}

std::string StagedFile::shownName() const
{
    return finalFile == juce::File() ? std::string ("standard output") : "\"" + pathOf (finalFile) + "\"";
}

std::unique_ptr<juce::OutputStream> StagedFile::createStream()
{
    return std::make_unique<DescriptorStream> (descriptor, *this);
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

void StagedFile::noteWriteFailure (const std::string& reason)
{
    if (failure.empty())
        failure = reason.empty() ? std::string ("the write failed") : reason;
}

void StagedFile::closeDescriptor()
{
    // A write the system only reports on close (a full disk on a network share) fails here.
    if (::close (descriptor) != 0)
        noteWriteFailure (std::strerror (errno));
    descriptor = -1;
}

void StagedFile::commit (bool replace)
{
    const auto fail = [this] (const std::string& reason) { failOutput ("cannot write " + shownName() + ": " + reason); };
    const auto failTaken = [&fail]
    {
        fail ("a file of that name appeared during the render and was left as it is (" + std::string (std::strerror (EEXIST)) + ")");
    };

    if (! failure.empty())
        fail (failure);

    const auto target = pathOf (finalFile);

    if (temp == juce::File())
    {
        // Unnamed: linked straight onto the target, which cannot replace; or, to replace,
        // linked under a fresh name first and renamed over the target.
        if (replace)
        {
            for (int attempt = 0;; ++attempt)
            {
                temp = temporaryName (folder, finalFile);
                const auto linked = linkUnnamed (descriptor, pathOf (temp));
                if (linked == 0)
                    break;
                temp = juce::File();
                if (linked != EEXIST || attempt == 99)
                    fail (std::strerror (linked));
            }
        }
        else if (const auto linked = linkUnnamed (descriptor, target); linked != 0)
        {
            if (linked == EEXIST)
                failTaken();
            fail (std::strerror (linked));
        }

        closeDescriptor();
        const auto named = replace ? pathOf (temp) : target;

        if (! failure.empty())
        {
            ::unlink (named.c_str()); // ours: linked a moment ago
            temp = juce::File();
            fail (failure);
        }

        if (replace && std::rename (named.c_str(), target.c_str()) != 0)
            fail (std::strerror (errno)); // the destructor removes the temporary name

        committed = true;
        return;
    }

    closeDescriptor();
    if (! failure.empty())
        fail (failure);

    if (replace)
    {
        if (std::rename (pathOf (temp).c_str(), target.c_str()) != 0)
            fail (std::strerror (errno));
    }
    else if (const auto renamed = renameWithoutReplacing (pathOf (temp), target); renamed != 0)
    {
        if (renamed == EEXIST)
            failTaken();
        fail (std::strerror (renamed));
    }

    committed = true;
}

} // namespace render
