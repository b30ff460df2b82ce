// Loaded into kdv-render (LD_PRELOAD) by tests that must act at a point of a run rather than
// at a time. It watches the run's writes into its temporary outputs: files staged without a
// name (O_TMPFILE, which /proc shows as "DIR/#INODE (deleted)"), or where the filesystem has
// no such files, the hidden ".NAME.partial-..." ones:
//
//  - KDV_GATE_INTERRUPT_AFTER_FILES=N: once the run has written into N of them, it is sent
//    SIGINT, as Ctrl-C would. Until then a thread writing into one of the first of them is
//    held at its write, so every one of them is still unfinished when the interrupt comes.
//    The names seen are written to KDV_GATE_LOG, one a line.
//  - KDV_GATE_INTERRUPT_AT_FILE=N: the run is sent SIGINT as it first writes into the Nth of
//    them, holding nothing: with one job the files before it are whole by then.
//  - KDV_GATE_HOLD_UNTIL=PATH: every write into them waits until PATH exists (or the test
//    process is gone), so the run stays in the middle of its files while the test looks at it.
//
// Without either it only passes the writes on.

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

namespace
{
std::mutex mutex;
std::condition_variable interrupted;
std::set<std::string> seen;
bool sent = false;

int filesBeforeInterrupt()
{
    static const int count = []
    {
        const char* value = std::getenv ("KDV_GATE_INTERRUPT_AFTER_FILES");
        return value != nullptr ? std::atoi (value) : 0;
    }();
    return count;
}

int fileToInterruptAt()
{
    static const int number = []
    {
        const char* value = std::getenv ("KDV_GATE_INTERRUPT_AT_FILE");
        return value != nullptr ? std::atoi (value) : 0;
    }();
    return number;
}

const char* holdUntil()
{
    static const char* path = std::getenv ("KDV_GATE_HOLD_UNTIL");
    return path;
}

std::string pathOf (int descriptor)
{
    char link[64], target[4096];
    std::snprintf (link, sizeof link, "/proc/self/fd/%d", descriptor);
    const auto length = ::readlink (link, target, sizeof target);
    return length > 0 ? std::string (target, (size_t) length) : std::string();
}

bool isStagedOutput (const std::string& path)
{
    const std::string deleted = " (deleted)";
    const auto slash = path.rfind ('/');
    const bool unnamed = path.size() > deleted.size() && path.compare (path.size() - deleted.size(), deleted.size(), deleted) == 0
                         && slash != std::string::npos && path.compare (slash, 2, "/#") == 0;
    return unnamed || path.find (".partial-") != std::string::npos;
}

void logSeen()
{
    const char* logPath = std::getenv ("KDV_GATE_LOG");
    if (logPath == nullptr)
        return;

    if (auto* log = std::fopen (logPath, "w"))
    {
        for (const auto& name : seen)
            std::fprintf (log, "%s\n", name.c_str());
        std::fclose (log);
    }
}

void interruptAfterFiles (const std::string& path)
{
    std::unique_lock<std::mutex> lock (mutex);
    if (sent)
        return;

    seen.insert (path);
    if ((int) seen.size() < filesBeforeInterrupt())
    {
        interrupted.wait (lock, [] { return sent; });
        return;
    }

    logSeen();
    sent = true;
    ::kill (::getpid(), SIGINT);
    interrupted.notify_all();
}

void interruptAtFile (const std::string& path)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (sent || ! seen.insert (path).second || (int) seen.size() < fileToInterruptAt())
        return;

    logSeen();
    sent = true;
    ::kill (::getpid(), SIGINT);
}

void beforeWrite (int descriptor)
{
    if (filesBeforeInterrupt() <= 0 && fileToInterruptAt() <= 0 && holdUntil() == nullptr)
        return;

    const auto path = pathOf (descriptor);
    if (! isStagedOutput (path))
        return;

    if (fileToInterruptAt() > 0)
        interruptAtFile (path);

    if (filesBeforeInterrupt() > 0)
        interruptAfterFiles (path);

    // Held while the test that started the run is there to let it go.
    static const auto parent = ::getppid();
    if (holdUntil() != nullptr)
        while (::access (holdUntil(), F_OK) != 0 && ::getppid() == parent)
            ::usleep (1000);
}
} // namespace

extern "C" ssize_t write (int descriptor, const void* data, size_t size)
{
    using Write = ssize_t (*) (int, const void*, size_t);
    static const auto next = reinterpret_cast<Write> (::dlsym (RTLD_NEXT, "write"));

    beforeWrite (descriptor);
    return next (descriptor, data, size);
}
