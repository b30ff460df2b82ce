// Signals, pipes and terminals, through the executable: a reader that closes standard output
// early, an interrupt while standard input or standard output waits on a pipe, SIGKILL in the
// middle of a render, and a terminal as standard output. Every case is triggered at a point
// the test observes (bytes taken from a pipe, a full pipe, a staged file open), never after a
// guessed delay; the bounded waits only keep a hung run from hanging the suite.

#include "RenderToolFixture.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <pty.h>
#include <sys/ioctl.h>
#include <thread>

namespace
{
using namespace std::chrono_literals;

float tone (int ch, int i) { return (float) (0.4 * std::sin (0.01 * i + ch) * (i % 24000 < 12000 ? 1.0 : 0.2)); }

/** A pipe whose ends are closed when it goes (the child gets its own copy of one end). */
struct Pipe
{
    int read = -1, write = -1;

    Pipe()
    {
        int ends[2];
        if (::pipe2 (ends, O_CLOEXEC) == 0)
        {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe() { closeRead(); closeWrite(); }

    void closeRead()  { if (read >= 0)  ::close (read);  read = -1; }
    void closeWrite() { if (write >= 0) ::close (write); write = -1; }

    /** Bytes waiting in the pipe. */
    int queued() const
    {
        int n = 0;
        return ::ioctl (read >= 0 ? read : write, FIONREAD, &n) == 0 ? n : -1;
    }
};

/** Polls `condition` every 10 ms for up to a minute; false if it never held. */
template <typename Condition>
bool eventually (Condition&& condition)
{
    for (int i = 0; i < 6000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (10ms);
    }
    return false;
}

class SignalTest : public RenderToolTest
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        writeWav (file ("in.wav"), 2, 48000.0, 48000, tone);

        // The run's temporary folder, to see what is left in it.
        tmp = file ("tmp");
        ASSERT_TRUE (tmp.createDirectory());
        const char* previous = std::getenv ("TMPDIR");
        previousTmp = previous != nullptr ? previous : "";
        hadTmp = previous != nullptr;
        ::setenv ("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (hadTmp)
            ::setenv ("TMPDIR", previousTmp.c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

    /** Waits for the child, a minute at most (then kills it: a run that never ends fails). */
    Run finish (pid_t pid)
    {
        int status = 0;
        Run run;

        if (eventually ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }))
        {
            run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }
        else
        {
            ADD_FAILURE() << "kdv-render did not end";
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
        }

        run.out = file ("stdout.txt").loadFileAsString();
        run.err = file ("stderr.txt").loadFileAsString();
        return run;
    }

    /** Everything in the run's temporary folder. */
    juce::StringArray leftInTmp() const
    {
        juce::StringArray names;
        for (const auto& f : tmp.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (f.getFileName());
        return names;
    }

    /** Everything in the test's folder but what the test itself made. */
    juce::StringArray leftBeside (const juce::StringArray& expected) const
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            if (! expected.contains (f.getFileName()))
                names.add (f.getFileName());
        return names;
    }

    juce::File tmp;
    std::string previousTmp;
    bool hadTmp = false;
};

TEST_F (SignalTest, AReaderThatClosesEarlyIsAnErrorAndLeavesNothing)
{
    Pipe out;
    ASSERT_GE (out.read, 0);

    const auto pid = start ({ "in.wav", "-", "--format", "wav", "--quiet" }, -1, out.write);
    out.closeWrite();

    // Take the first bytes, as `head -c 1000` does, and go.
    char header[1000];
    size_t got = 0;
    while (got < sizeof (header))
    {
        const auto n = ::read (out.read, header + got, sizeof (header) - got);
        ASSERT_GT (n, 0) << "standard output ended before 1000 bytes";
        got += (size_t) n;
    }
    EXPECT_EQ (std::string (header, 4), "RIFF");
    out.closeRead();

    const auto run = finish (pid);
    EXPECT_EQ (run.exitCode, 1) << run.err;
    EXPECT_EQ (run.errLines(), juce::StringArray ("kdv-render: error: cannot write standard output: the reader closed the pipe (Broken pipe)"));
    EXPECT_TRUE (leftInTmp().isEmpty()) << leftInTmp().joinIntoString (", ");
}

// SIGINT and SIGTERM while kdv-render waits for a producer that has stopped sending, and
// while it waits for a reader that has stopped taking.
TEST_F (SignalTest, AnInterruptEndsAWaitOnStandardInputOrOutput)
{
    juce::MemoryBlock wav;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (wav));

    for (const int sig : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (sig == SIGINT ? "SIGINT" : "SIGTERM");

        {
            // A producer that sends the start of a WAV, then nothing.
            Pipe in;
            const auto pid = start ({ "-", "piped.wav" }, in.read, -1);
            in.closeRead();
            ASSERT_EQ (::write (in.write, wav.getData(), 4096), 4096);
            ASSERT_TRUE (eventually ([&] { return in.queued() == 0; })) << "kdv-render never read standard input";

            ::kill (pid, sig);
            const auto run = finish (pid);
            EXPECT_EQ (run.exitCode, 130) << run.err;
            EXPECT_TRUE (run.err.contains ("interrupted")) << run.err;
            EXPECT_FALSE (file ("piped.wav").exists());
        }

        {
            // A reader that takes nothing: the copy to standard output fills the pipe.
            Pipe out;
            const auto pid = start ({ "in.wav", "-", "--format", "wav" }, -1, out.write);
            out.closeWrite();
            const auto capacity = ::fcntl (out.read, F_GETPIPE_SZ);
            ASSERT_TRUE (eventually ([&] { return out.queued() >= capacity; })) << "standard output never filled";

            ::kill (pid, sig);
            const auto run = finish (pid);
            EXPECT_EQ (run.exitCode, 130) << run.err;
            EXPECT_TRUE (run.err.contains ("interrupted")) << run.err;
        }

        EXPECT_TRUE (leftInTmp().isEmpty()) << leftInTmp().joinIntoString (", ");
    }
}

// A killed process runs no clean-up: its staged files must have had no name to leave.
TEST_F (SignalTest, SigkillDuringARenderLeavesNoFileBesideOutNorInTmpdir)
{
    writeWav (file ("long.wav"), 2, 48000.0, 30 * 48000, tone);

    const std::vector<juce::StringArray> runs {
        { "long.wav", "kill.mp3", "--loudness", "-16", "--block", "32" }, // first pass, records, output: beside OUT
        { "long.wav", "-", "--format", "flac", "--block", "32" },          // standard output's render: in TMPDIR
    };

    for (const auto& args : runs)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto toStdout = args[1] == "-";

        const auto pid = start (args, -1, -1);
        ASSERT_TRUE (eventually ([&] { return stagedFilesOpen (pid, toStdout ? tmp : dir) > 0; })) << "kdv-render never started writing";

        ::kill (pid, SIGKILL);
        const auto run = finish (pid);
        ASSERT_EQ (run.exitCode, 128 + SIGKILL) << "the render ended before the kill; lengthen long.wav";

        EXPECT_TRUE (leftBeside ({ "in.wav", "long.wav", "tmp", "stdout.txt", "stderr.txt" }).isEmpty())
            << leftBeside ({ "in.wav", "long.wav", "tmp", "stdout.txt", "stderr.txt" }).joinIntoString (", ");
        EXPECT_TRUE (leftInTmp().isEmpty()) << leftInTmp().joinIntoString (", ");
    }
}

TEST_F (SignalTest, ATerminalAsStandardOutputIsRefusedBeforeRendering)
{
    int terminal = -1, side = -1;
    ASSERT_EQ (::openpty (&terminal, &side, nullptr, nullptr, nullptr), 0);
    ::fcntl (terminal, F_SETFL, O_NONBLOCK);

    const auto run = finish (start ({ "in.wav", "-", "--format", "wav" }, -1, side));
    ::close (side);

    EXPECT_EQ (run.exitCode, 2);
    ASSERT_EQ (run.errLines().size(), 1) << run.err;
    EXPECT_TRUE (run.err.startsWith ("kdv-render: error: OUT is - (standard output), but standard output is a terminal")) << run.err;

    char shown[4096];
    const auto n = ::read (terminal, shown, sizeof (shown));
    EXPECT_FALSE (n > 0 && std::string (shown, (size_t) n).find ("RIFF") != std::string::npos) << "audio went to the terminal";
    ::close (terminal);
    EXPECT_TRUE (leftInTmp().isEmpty()) << leftInTmp().joinIntoString (", ");
}
} // namespace
