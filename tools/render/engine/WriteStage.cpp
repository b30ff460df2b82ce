#include "engine/WriteStage.h"

#include "measure/RenderObserver.h"
#include "engine/ChunkPipeline.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace render
{

void writeOutput (juce::AudioFormatWriter& writer, ChunkPipeline& pipeline, RenderObserver* observer)
{
    Chunk* chunk = nullptr;
    juce::int64 position = 0;

    while (pipeline.processed.pop (chunk) && ! chunk->endOfStream)
    {
        if (chunk->writeCount > 0 && ! writer.writeFromAudioSampleBuffer (chunk->audio, chunk->writeStart, chunk->writeCount))
            failOutput ("cannot write the output: the disk refused the data (full?)");

        if (observer != nullptr && chunk->writeCount > 0)
            observer->outputAudio (position, chunk->audio, chunk->writeStart, chunk->writeCount);

        position += chunk->writeCount;

        if (! pipeline.freeChunks.push (chunk))
            return;
    }
}

} // namespace render
