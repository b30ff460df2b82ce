#pragma once

#include "engine/ChunkQueue.h"
#include "errors/RenderError.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace render
{

/** A stretch of audio on its way from the reader through the processing to the writer. */
struct Chunk
{
    juce::AudioBuffer<float> audio;
    int numFrames = 0;
    int writeStart = 0;  // frames before this are latency, not output
    int writeCount = 0;
    bool endOfStream = false;
};

/** The fixed set of chunks a render uses and the three queues they circulate through:

        free -> (reader) -> filled -> (processing) -> processed -> (writer) -> free

    The number of chunks bounds the memory, whatever the length of the file. The first
    failure of any stage is kept here; it closes every queue, which stops the other stages. */
class ChunkPipeline
{
public:
    ChunkPipeline (int numChannels, int chunkFrames, size_t numChunks)
        : freeChunks (numChunks), filled (numChunks), processed (numChunks), pool (numChunks), framesPerChunk (chunkFrames)
    {
        for (auto& c : pool)
        {
            c.audio.setSize (numChannels, chunkFrames);
            freeChunks.push (&c);
        }
    }

    int chunkFrames() const noexcept { return framesPerChunk; }

    /** Records the failure (only the first counts) and stops every stage. */
    void fail (RenderError::Kind kind, const std::string& message)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (error != nullptr)
                return;
            error = std::make_unique<RenderError> (kind, message);
        }

        freeChunks.close();
        filled.close();
        processed.close();
    }

    bool hasFailed()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return error != nullptr;
    }

    /** Runs a stage; what it throws fails the render instead of ending the program. A
        RenderError keeps its own kind, anything else counts as `kind`. */
    template <typename Stage>
    void guarded (RenderError::Kind kind, Stage&& stage)
    {
        try { stage(); }
        catch (const RenderError& e) { fail (e.kind, e.what()); }
        catch (const std::exception& e) { fail (kind, e.what()); }
    }

    /** Throws the first failure, if any; called once every stage has stopped. */
    void rethrowFailure()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (error != nullptr)
            throw *error;
    }

    ChunkQueue<Chunk> freeChunks, filled, processed;

private:
    std::vector<Chunk> pool;
    int framesPerChunk;
    std::mutex mutex;
    std::unique_ptr<RenderError> error;
};

} // namespace render
