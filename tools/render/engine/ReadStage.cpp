/*
 * Moves the input into free chunks in file order and queues each one for processing, closing with
 * an empty marker chunk. A queue call that returns false ends the stage at once.
 */
#include "engine/ReadStage.h"

#include "engine/ChunkPipeline.h"
#include "input/InputAudio.h"
#include "measure/RenderObserver.h"

namespace render
{

void readInput (InputAudio& input, ChunkPipeline& pipeline, RenderObserver* observer)
{
    const auto length = input.reader().lengthInSamples;
    juce::int64 position = 0;
    Chunk* chunk = nullptr;

    while (position < length)
    {
        if (! pipeline.freeChunks.pop (chunk))
            return; // another stage failed

        // The last chunk may be short: 40000 frames in chunks of 16384 give 16384, 16384 and 7232.
        const auto n = (int) std::min<juce::int64> (pipeline.chunkFrames(), length - position);
        input.read (chunk->audio, n, position);

        if (observer != nullptr)
            observer->inputAudio (position, chunk->audio, 0, n);

        chunk->numFrames = n;
        chunk->endOfStream = false;
        position += n;

        if (! pipeline.filled.push (chunk))
            return;
    }

    input.finishReading();

    if (pipeline.freeChunks.pop (chunk))
    {
        chunk->numFrames = 0;
        chunk->endOfStream = true;
        pipeline.filled.push (chunk);
    }
}

} // namespace render
