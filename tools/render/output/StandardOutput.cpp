#include "output/StandardOutput.h"

#include "errors/RenderError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace render
{

StandardOutput::StandardOutput (const juce::String& extension)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kdv-render-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        failOutput (std::string ("cannot write standard output: no private directory to stage it in (") + std::strerror (errno) + ")");

    directory = juce::File (juce::String (pattern));
    staged = directory.getChildFile ("stdout" + extension);
}

StandardOutput::~StandardOutput()
{
    directory.deleteRecursively();
}

void StandardOutput::send() const
{
    const auto descriptor = ::open (staged.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        failOutput (std::string ("cannot write standard output: ") + std::strerror (errno));

    std::vector<char> buffer (1 << 16);
    std::string failure;

    for (;;)
    {
        const auto got = ::read (descriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            if (got < 0)
                failure = std::strerror (errno);
            break;
        }

        for (ssize_t done = 0; done < got && failure.empty();)
        {
            const auto written = ::write (STDOUT_FILENO, buffer.data() + done, (size_t) (got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                failure = std::strerror (errno);
            else
                done += written;
        }

        if (! failure.empty())
            break;
    }

    ::close (descriptor);
    if (! failure.empty())
        failOutput ("cannot write standard output: " + failure);
}

} // namespace render
