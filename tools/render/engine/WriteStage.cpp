/*
 * Takes processed chunks in queue order, writes their output frames to the file, directly or
 * through the rate converter, and puts each chunk back on the free queue. Both routes end in the
 * same local function, which converts, writes, informs the observer and advances the file
 * position.
 */
#include "engine/WriteStage.h"

#include "engine/ChunkPipeline.h"
#include "engine/RateConverter.h"
#include "measure/RenderObserver.h"
#include "output/FileSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace render
{

juce::int64 writeOutput (juce::AudioFormatWriter& writer, ChunkPipeline& pipeline, RenderObserver* observer, RateConverter* converter)
{
    const bool floatFile = writer.isFloatingPoint();
    FileSamples samples (writer.getNumChannels(), pipeline.chunkFrames(), floatFile ? 0 : writer.getBitsPerSample());
    Chunk* chunk = nullptr;
    juce::int64 position = 0;

    // Frames [start, start + count) of `audio` into the file, at its position.
    const auto write = [&] (juce::AudioBuffer<float>& audio, int start, int count)
    {
        samples.convert (audio, start, count);

        const bool written = floatFile ? writer.writeFromAudioSampleBuffer (audio, start, count)
                                       : writer.write (samples.integers(), count);
        if (! written)
            failOutput ("cannot write the output: the disk refused the data (full?)");

        // Called before the position advances, so the observer gets the position of this stretch's
        // first frame.
        if (observer != nullptr)
            observer->outputAudio (position, audio, start, count);

        position += count;
    };

    const RateConverter::Sink resampled = [&] (juce::AudioBuffer<float>& audio, int count) { write (audio, 0, count); };

    bool ended = false;
    while (pipeline.processed.pop (chunk))
    {
        if (chunk->endOfStream)
        {
            ended = true;
            break;
        }

        if (chunk->writeCount > 0)
        {
            if (converter != nullptr)
                converter->push (chunk->audio, chunk->writeStart, chunk->writeCount, resampled);
            else
                write (chunk->audio, chunk->writeStart, chunk->writeCount);
        }

        // Chunks with nothing to write are returned too, or the other stages would run out of
        // them.
        if (! pipeline.freeChunks.push (chunk))
            break;
    }

    // The tail is flushed only after the end marker; a stream that stopped early is left
    // unfinished.
    if (converter != nullptr && ended)
        converter->finish (resampled);

    return samples.overFullScale();
}

} // namespace render
