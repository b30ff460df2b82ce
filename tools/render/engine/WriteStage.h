#pragma once

namespace juce { class AudioFormatWriter; }

namespace render
{

class ChunkPipeline;
class RenderObserver;

/** The writer stage, on its own thread: encodes each processed chunk's output frames, in
    order, and returns the chunk to the free queue, until the end-of-stream chunk.
    `observer` (if any) sees the output frames here, on the writer's thread. Throws a
    RenderError (output) when the writer refuses data. */
void writeOutput (juce::AudioFormatWriter& writer, ChunkPipeline& pipeline, RenderObserver* observer);

} // namespace render
