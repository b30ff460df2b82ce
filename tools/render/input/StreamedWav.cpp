/*
 * Wraps a WAV stream so that its RIFF size and its data chunk's size read as 0xFFFFFFFF, while
 * length, position and the other bytes come from the source.
 */
#include "input/StreamedWav.h"

#include <algorithm>

namespace render
{
namespace
{
    /** Forwards a stream, reading two 4-byte size fields as 0xFFFFFFFF. */
    class UnknownSizesStream : public juce::InputStream
    {
    public:
        UnknownSizesStream (std::unique_ptr<juce::InputStream> s, juce::int64 dataChunkAt)
            : source (std::move (s)), fields { 4, dataChunkAt + 4 }
        {
        }

        juce::int64 getTotalLength() override       { return source->getTotalLength(); }
        bool isExhausted() override                 { return source->isExhausted(); }
        juce::int64 getPosition() override          { return source->getPosition(); }
        bool setPosition (juce::int64 pos) override { return source->setPosition (pos); }

        int read (void* dest, int numBytes) override
        {
            const auto from = source->getPosition();
            const auto got = source->read (dest, numBytes);

            // Patches only where a size field overlaps the bytes got, as a read may start or end
            // inside one. With the data chunk at 36, its size is at 40 to 43, and four bytes read
            // from 42 have their first two set.
            for (const auto field : fields)
                for (auto at = std::max (field, from); at < std::min (field + 4, from + got); ++at)
                    static_cast<char*> (dest)[at - from] = (char) 0xff;

            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        const juce::int64 fields[2];
    };
}

std::unique_ptr<juce::InputStream> withUnknownSizes (std::unique_ptr<juce::InputStream> wav, juce::int64 dataChunkAt)
{
    return std::make_unique<UnknownSizesStream> (std::move (wav), dataChunkAt);
}

} // namespace render
