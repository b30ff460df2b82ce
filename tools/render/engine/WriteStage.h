#pragma once

#include <juce_core/juce_core.h>

namespace juce { class AudioFormatWriter; }

namespace render
{

class ChunkPipeline;
class RateConverter;
class RenderObserver;

/** The writer stage, on its own thread: converts each processed chunk's output frames to the
    file's sample format (FileSamples), encodes them, in order, and returns the chunk to the
    free queue, until the end-of-stream chunk. With `converter`, the frames go through it
    first, and the file gets its rate (its tail flushed at the end of the stream). `observer`
    (if any) sees the output frames here, on the writer's thread, exactly as the file holds
    them, positions counted at the file's rate. Returns the number of samples beyond full
    scale (clipped in an integer file). Throws a RenderError (output) when the writer refuses data. */
juce::int64 writeOutput (juce::AudioFormatWriter& writer, ChunkPipeline& pipeline, RenderObserver* observer,
                         RateConverter* converter = nullptr);

} // namespace render
