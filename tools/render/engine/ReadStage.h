#pragma once

namespace render
{

class ChunkPipeline;
class InputAudio;
class RenderObserver;

/** The reader stage, on its own thread: decodes the whole input, in order, into free chunks
    and passes them on as filled, then passes one end-of-stream chunk. The end is passed only
    after the input has confirmed it was read intact, so a render cannot complete on damaged
    data. `observer` (if any) sees each chunk's input here, on the reader's thread.
    Throws a RenderError (input) on failure. */
void readInput (InputAudio& input, ChunkPipeline& pipeline, RenderObserver* observer);

} // namespace render
