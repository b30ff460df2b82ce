#include "output/OutputDirectory.h"

#include "errors/RenderError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{

int createDirectories (const juce::File& dir)
{
    const auto make = [&dir]
    {
        if (::mkdir (dir.getFullPathName().toRawUTF8(), 0777) == 0)
            return 0;

        // Jobs of a batch may create the same directory at the same time; losing that race is fine.
        if (errno == EEXIST)
            return dir.isDirectory() ? 0 : ENOTDIR;

        return errno;
    };

    const auto made = make();

    if (made != ENOENT || dir.getParentDirectory() == dir)
        return made;

    if (const auto parent = createDirectories (dir.getParentDirectory()); parent != 0)
        return parent;

    return make();
}

void prepareOutputDirectory (const juce::File& dir, const juce::String& shownAs)
{
    const auto name = shownAs.quoted().toStdString();

    if (const auto failed = createDirectories (dir); failed != 0)
        failOutput ("cannot create the directory " + name + ": " + std::strerror (failed));

    // Permissions alone do not tell (a read-only mount, an ACL, a full quota): try it.
    auto probe = (dir.getFullPathName() + "/.kdv-render-probe-XXXXXX").toStdString();
    const auto descriptor = ::mkstemp (probe.data());

    if (descriptor < 0)
        failOutput ("cannot write into the directory " + name + ": " + std::strerror (errno));

    ::close (descriptor);
    ::unlink (probe.c_str());
}

} // namespace render
