#include "engine/WriteStage.h"

#include "engine/ChunkPipeline.h"
#include "measure/RenderObserver.h"
#include "output/FileSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace render
{

juce::int64 writeOutput (juce::AudioFormatWriter& writer, ChunkPipeline& pipeline, RenderObserver* observer)
{
    const bool floatFile = writer.isFloatingPoint();
    FileSamples samples (writer.getNumChannels(), pipeline.chunkFrames(), floatFile ? 0 : writer.getBitsPerSample());
    Chunk* chunk = nullptr;
    juce::int64 position = 0;

    while (pipeline.processed.pop (chunk) && ! chunk->endOfStream)
    {
        if (chunk->writeCount > 0)
        {
            samples.convert (chunk->audio, chunk->writeStart, chunk->writeCount);

            const bool written = floatFile ? writer.writeFromAudioSampleBuffer (chunk->audio, chunk->writeStart, chunk->writeCount)
                                           : writer.write (samples.integers(), chunk->writeCount);
            if (! written)
                failOutput ("cannot write the output: the disk refused the data (full?)");

            if (observer != nullptr)
                observer->outputAudio (position, chunk->audio, chunk->writeStart, chunk->writeCount);
        }

        position += chunk->writeCount;

        if (! pipeline.freeChunks.push (chunk))
            break;
    }

    return samples.overFullScale();
}

} // namespace render
