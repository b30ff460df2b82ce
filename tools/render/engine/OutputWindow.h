#pragma once

#include "engine/ChunkPipeline.h"

namespace render
{

/** Which processed frames become output, so that the output lines up with the input and
    has its length: the processor's latency is dropped from the start, and nothing beyond
    the input's length is kept. Chunks are placed in order. */
class OutputWindow
{
public:
    OutputWindow (juce::int64 latencyFrames, juce::int64 inputLength) : toSkip (latencyFrames), toWrite (inputLength) {}

    /** Sets the chunk's writeStart and writeCount; returns the output position of its first written frame. */
    juce::int64 place (Chunk& chunk)
    {
        const auto skip = (int) std::min<juce::int64> (toSkip, chunk.numFrames);
        toSkip -= skip;
        const auto count = (int) std::min<juce::int64> (chunk.numFrames - skip, toWrite);
        toWrite -= count;

        chunk.writeStart = skip;
        chunk.writeCount = count;

        const auto position = written;
        written += count;
        return position;
    }

    /** Frames the processor must still be fed (silence, after the input) for the output to be complete. */
    juce::int64 framesStillToFeed() const noexcept { return toWrite > 0 ? toSkip + toWrite : 0; }

    juce::int64 framesWritten() const noexcept { return written; }

private:
    juce::int64 toSkip, toWrite, written = 0;
};

} // namespace render
