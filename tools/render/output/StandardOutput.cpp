#include "output/StandardOutput.h"

#include "errors/RenderError.h"
#include "output/StagedFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace render
{

void refuseTerminalOutput()
{
    if (::isatty (STDOUT_FILENO))
        failUsage ("OUT is - (standard output), but standard output is a terminal; redirect it to a file or a pipe, "
                   "e.g. kdv-render in.wav - --format flac > out.flac");
}

void copyToStandardOutput (StagedFile& staged, const std::atomic<bool>* cancel)
{
    auto source = staged.readBack();
    std::vector<char> buffer (1 << 16);

    const auto interrupted = [cancel] { return cancel != nullptr && cancel->load(); };
    const auto fail = [] (int error)
    {
        const std::string reason = std::strerror (error);
        failOutput ("cannot write standard output: " + (error == EPIPE ? "the reader closed the pipe (" + reason + ")" : reason));
    };

    // A write into a pipe waits until all of it fits: at most what poll() promises room for.
    struct stat info {};
    const bool pipe = ::fstat (STDOUT_FILENO, &info) == 0 && S_ISFIFO (info.st_mode);

    for (;;)
    {
        const auto got = source->read (buffer.data(), (int) buffer.size());
        if (got <= 0)
            break;

        for (int done = 0; done < got;)
        {
            if (interrupted())
                throw RenderError (RenderError::Kind::interrupted, "interrupted; standard output was not completed");

            // A reader that takes nothing must not hold off an interrupt: wait for room a
            // quarter of a second at a time.
            pollfd ready { STDOUT_FILENO, POLLOUT, 0 };
            if (const auto polled = ::poll (&ready, 1, 250); polled <= 0)
            {
                if (polled < 0 && errno != EINTR)
                    fail (errno);
                continue; // a signal (EINTR) is looked at first
            }

            const auto n = (size_t) (got - done);
            const auto written = ::write (STDOUT_FILENO, buffer.data() + done, pipe ? std::min<size_t> (n, PIPE_BUF) : n);
            if (written < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (written <= 0)
                fail (written < 0 ? errno : EIO);
            done += (int) written;
        }
    }

    if (source->getPosition() < staged.size())
        failOutput (std::string ("cannot write standard output: cannot read back the render (") + std::strerror (EIO) + ")");
}

} // namespace render
