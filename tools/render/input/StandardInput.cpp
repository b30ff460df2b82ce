#include "input/StandardInput.h"

#include "errors/RenderError.h"
#include "output/DescriptorReadStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace render
{
namespace
{
    /** Reads an unnamed temporary file it owns. */
    class SpoolStream : public DescriptorReadStream
    {
    public:
        explicit SpoolStream (std::FILE* f) : DescriptorReadStream (::fileno (f)), file (f) {}
        ~SpoolStream() override { std::fclose (file); }

    private:
        std::FILE* file;
    };

    bool writeAll (int descriptor, const char* bytes, size_t n)
    {
        while (n > 0)
        {
            const auto written = ::write (descriptor, bytes, n);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes += written;
            n -= (size_t) written;
        }
        return true;
    }
}

std::unique_ptr<juce::InputStream> spoolStandardInput()
{
    if (::isatty (STDIN_FILENO))
        failUsage ("IN is - (standard input), but standard input is a terminal; pipe audio into it, e.g. ffmpeg -i x.m4a -f wav - | kdv-render - out.wav");

    // tmpfile() creates the file exclusively and unlinks it at once: nothing to clean up.
    auto* spool = std::tmpfile();
    if (spool == nullptr)
        failInput (std::string ("cannot read standard input: no temporary file for it (") + std::strerror (errno) + ")");

    auto stream = std::make_unique<SpoolStream> (spool);
    std::vector<char> buffer (1 << 16);

    for (;;)
    {
        const auto got = ::read (STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failInput (std::string ("cannot read standard input: ") + std::strerror (errno));
        if (got == 0)
            break;
        if (! writeAll (::fileno (spool), buffer.data(), (size_t) got))
            failInput (std::string ("cannot read standard input: its temporary copy failed (") + std::strerror (errno) + ")");
    }

    return stream;
}

} // namespace render
