/*
 * Copies standard input into an unnamed temporary file and hands back a stream that reads the
 * copy. spoolStandardInput fills the file through a separate output stream until the producer
 * closes its end, looking at the cancel flag between short waits. The returned stream owns the
 * file, so the copy lasts as long as the stream does. tagsOfStandardInput recognises such a stream
 * by its type and reads the tags from the same file.
 */
#include "input/StandardInput.h"

#include "errors/RenderError.h"
#include "input/InputTags.h"
#include "output/StagedFile.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace render
{
namespace
{
    /** Reads the spool it owns: an unnamed file, gone with its descriptor. */
    class SpoolStream : public juce::InputStream
    {
    public:
        SpoolStream() : spool (juce::File()), stream (spool.readBack()) {}

        StagedFile& file() { return spool; }

        juce::int64 getTotalLength() override           { return stream->getTotalLength(); }
        bool isExhausted() override                     { return stream->isExhausted(); }
        juce::int64 getPosition() override              { return stream->getPosition(); }
        bool setPosition (juce::int64 position) override { return stream->setPosition (position); }
        int read (void* destination, int maxBytes) override { return stream->read (destination, maxBytes); }

    private:
        // Declared before `stream`, which is made from it: members are built in this order and
        // destroyed in reverse, so the reader goes before its file.
        StagedFile spool;
        std::unique_ptr<juce::InputStream> stream;
    };

    [[noreturn]] void failRead (int error)
    {
        failInput (std::string ("cannot read standard input: ") + std::strerror (error));
    }
}

std::unique_ptr<juce::InputStream> spoolStandardInput (const std::atomic<bool>* cancel)
{
    if (::isatty (STDIN_FILENO))
        failUsage ("IN is - (standard input), but standard input is a terminal; pipe audio into it, e.g. ffmpeg -i x.m4a -f wav - | kdv-render - out.wav");

    // In the temporary folder, without a name: nothing to clean up, whatever ends the run.
    std::unique_ptr<SpoolStream> stream;
    try
    {
        stream = std::make_unique<SpoolStream>();
    }
    catch (const RenderError& e)
    {
        failInput (std::string ("cannot read standard input: ") + e.what());
    }

    auto copy = stream->file().createStream();
    std::vector<char> buffer (1 << 16);

    for (;;)
    {
        if (cancel != nullptr && cancel->load())
            throw RenderError (RenderError::Kind::interrupted, "interrupted while reading standard input; nothing was written");

        // A producer that sends nothing must not hold off an interrupt: wait a quarter of a
        // second at a time.
        pollfd ready { STDIN_FILENO, POLLIN, 0 };
        if (const auto polled = ::poll (&ready, 1, 250); polled <= 0)
        {
            // A timeout or a signal goes round again, so `cancel` is looked at before the next
            // wait.
            if (polled < 0 && errno != EINTR)
                failRead (errno);
            continue;
        }

        const auto got = ::read (STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            failRead (errno);
        // Zero bytes mean the end of input. Empty input also ends here, with an empty copy and no
        // error.
        if (got == 0)
            break;
        if (! copy->write (buffer.data(), (size_t) got))
            failInput ("cannot read standard input: its temporary copy failed (" + stream->file().writeFailure() + ")");
    }

    return stream;
}

Tags tagsOfStandardInput (juce::InputStream& spooled)
{
    // The cast fails for a wrapper around a spool too, so the tags must be read before the stream
    // is wrapped.
    auto* spool = dynamic_cast<SpoolStream*> (&spooled);
    return spool != nullptr ? readInputTags (spool->file()) : Tags();
}

} // namespace render
