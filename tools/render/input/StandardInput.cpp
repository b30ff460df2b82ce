#include "input/StandardInput.h"

#include "errors/RenderError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace render
{
namespace
{
    /** Reads an unnamed temporary file it owns, by pread. */
    class SpoolStream : public juce::InputStream
    {
    public:
        explicit SpoolStream (std::FILE* f) : file (f), descriptor (::fileno (f)) {}
        ~SpoolStream() override { std::fclose (file); }

        juce::int64 getTotalLength() override
        {
            struct stat info {};
            return ::fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : 0;
        }

        bool isExhausted() override { return position >= getTotalLength(); }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 p) override { position = std::max<juce::int64> (0, p); return true; }

        int read (void* destination, int maxBytes) override
        {
            int total = 0;
            while (total < maxBytes)
            {
                const auto got = ::pread (descriptor, static_cast<char*> (destination) + total, (size_t) (maxBytes - total), (off_t) position);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                total += (int) got;
                position += got;
            }
            return total;
        }

    private:
        std::FILE* file;
        const int descriptor;
        juce::int64 position = 0;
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
