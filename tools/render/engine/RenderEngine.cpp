/*
 * Renders a stream on three threads: one decodes input into chunks, the calling thread processes
 * them in place, and one writes them out. Chunks pass from stage to stage through the pipeline's
 * queues, so a slow stage holds up the others instead of letting memory grow. The processor must
 * be prepared beforehand, because its latency is read before the first chunk and decides which
 * frames are kept. A failure in one stage is held by the pipeline and thrown to the caller only
 * after both threads have been joined.
 */
#include "engine/RenderEngine.h"

#include "engine/ChunkPipeline.h"
#include "engine/OutputWindow.h"
#include "engine/RateConverter.h"
#include "engine/ReadStage.h"
#include "engine/WriteStage.h"
#include "input/InputAudio.h"
#include "measure/ThreadCpu.h"
#include "Processor.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

namespace render
{
namespace
{
    /** The processing stage, on the calling thread: takes filled chunks in order, runs them
        through the processor block by block, tells the observers, places the output and hands
        the chunk to the writer; then pushes silence through for the latency still owed and
        finally passes the end-of-stream chunk. */
    class ProcessingStage
    {
    public:
        ProcessingStage (cp::Processor& p, ChunkPipeline& pipe, const EngineSettings& s,
                         const std::vector<RenderObserver*>& obs, juce::int64 inputLength)
            : processor (p), pipeline (pipe), settings (s), observers (obs),
              window (p.getLatencySamples(), inputLength), blockSize (std::max (1, s.blockSize))
        {
        }

        // The end goes to the writer only when both earlier steps succeed, so a cancelled or
        // stopped render is not passed off as complete. `last` carries the reader's end chunk
        // along for reuse.
        void run()
        {
            Chunk* last = nullptr;

            if (processInput (last) && flushLatency (last))
                passEnd (last);
        }

        juce::int64 framesWritten() const noexcept { return window.framesWritten(); }

        /** Time spent blocked on a queue: zero when decoding and encoding keep ahead. */
        double waitedSeconds() const { return std::chrono::duration<double> (waited).count(); }

    private:
        // Until the reader's end-of-stream chunk, which is kept in `end` for reuse. False if stopped.
        bool processInput (Chunk*& end)
        {
            Chunk* chunk = nullptr;

            // Cancellation is looked at once per chunk, before waiting for the next one.
            while (! cancelled() && timed ([&] { return pipeline.filled.pop (chunk); }))
            {
                if (chunk->endOfStream)
                {
                    end = chunk;
                    return true;
                }

                // Observers must see the input now: processBlocks() overwrites the same buffer
                // with the output.
                for (auto* o : observers)
                    o->inputAudio (inputPosition, chunk->audio, 0, chunk->numFrames);

                processBlocks (*chunk, true);
                inputPosition += chunk->numFrames;

                if (! emit (*chunk))
                    return false;
            }

            return false;
        }

        // Silence through the processor so the input's last `latency` frames come out.
        bool flushLatency (Chunk*& spare)
        {
            // With a latency of 5000 frames, chunks of 4096 and a longer input, 5000 frames are
            // still owed here, fed as 4096 and then 904. An empty input owes nothing, so the loop
            // is skipped.
            while (window.framesStillToFeed() > 0)
            {
                if (cancelled() || (spare == nullptr && ! timed ([&] { return pipeline.freeChunks.pop (spare); })))
                    return false;

                // The first spare may be the reader's end chunk, so its flag is cleared before it
                // carries audio.
                spare->endOfStream = false;
                spare->numFrames = (int) std::min<juce::int64> (pipeline.chunkFrames(), window.framesStillToFeed());
                spare->audio.clear();
                processBlocks (*spare, false);

                if (! emit (*spare))
                    return false;

                // The chunk now belongs to the writer; the next turn has to take a free one.
                spare = nullptr;
            }

            return true;
        }

        void passEnd (Chunk* spare)
        {
            // Without a flush the reader's end chunk is still in hand; after one, a free chunk has
            // to be waited for.
            if (spare != nullptr || pipeline.freeChunks.pop (spare))
            {
                spare->endOfStream = true;
                pipeline.processed.push (spare);
            }
        }

        void processBlocks (Chunk& chunk, bool realInput)
        {
            const int numChannels = chunk.audio.getNumChannels();

            for (int offset = 0; offset < chunk.numFrames; offset += blockSize)
            {
                const int n = std::min (blockSize, chunk.numFrames - offset);
                // This buffer refers to the chunk's own memory, so the processor works in place
                // and nothing is copied.
                juce::AudioBuffer<float> block (chunk.audio.getArrayOfWritePointers(), numChannels, offset, n);
                processor.processBlock (block, midi);

                // The processor holds the loudest level until it is taken; take it block by block.
                const auto inputPeakDb = processor.inputLevelDb.exchange (-120.0f);

                // Flushed silence is not reported as input, though its level was still taken
                // above.
                if (realInput)
                    for (auto* o : observers)
                        o->blockProcessed (inputPosition + offset, n, processor.gainReductionDb.load(), inputPeakDb);
            }
        }

        // Places the chunk's output, shows it to the observers and hands it to the writer.
        bool emit (Chunk& chunk)
        {
            // Called once per chunk, in order, since the window counts down as it goes. With a
            // latency of 600 and chunks of 512, the first chunk writes nothing, and the second
            // skips 88 frames and writes 424 from position 0. A chunk with nothing to write is
            // still passed on.
            const auto position = window.place (chunk);

            if (chunk.writeCount > 0)
                for (auto* o : observers)
                    o->outputAudio (position, chunk.audio, chunk.writeStart, chunk.writeCount);

            if (settings.progress)
                settings.progress (window.framesWritten());

            // After this push the chunk must not be touched here, which is why the observers come
            // first.
            return timed ([&] { return pipeline.processed.push (&chunk); });
        }

        bool cancelled()
        {
            if (settings.cancel == nullptr || ! settings.cancel->load())
                return false;

            // Recorded as a failure, so that renderStream() throws instead of returning a short
            // result.
            pipeline.fail (RenderError::Kind::interrupted, "interrupted; the output was not written");
            return true;
        }

        template <typename QueueCall>
        bool timed (QueueCall&& call)
        {
            // The wait counts whether or not the queue call succeeds.
            const auto before = std::chrono::steady_clock::now();
            const bool ok = call();
            waited += std::chrono::steady_clock::now() - before;
            return ok;
        }

        cp::Processor& processor;
        ChunkPipeline& pipeline;
        const EngineSettings& settings;
        const std::vector<RenderObserver*>& observers;
        OutputWindow window;
        const int blockSize;
        juce::MidiBuffer midi;
        juce::int64 inputPosition = 0;
        std::chrono::steady_clock::duration waited {};
    };
}

EngineResult renderStream (cp::Processor& processor, InputAudio& input, juce::AudioFormatWriter& writer,
                           const EngineSettings& settings, const std::vector<RenderObserver*>& observers)
{
    const auto& reader = input.reader();
    // Held to at least 1 as in ProcessingStage, so both agree on the block size. A request for
    // 1000 frames per chunk with blocks of 512 becomes 1024.
    const int blockSize = std::max (1, settings.blockSize);
    // Whole blocks per chunk, so a chunk never ends in the middle of a processing block.
    const int chunkFrames = std::max (1, (settings.chunkFrames + blockSize - 1) / blockSize) * blockSize;

    // At least three chunks, so that each stage can hold one at the same time.
    ChunkPipeline pipeline ((int) reader.numChannels, chunkFrames, (size_t) std::max (3, settings.numChunks));
    ProcessingStage processing (processor, pipeline, settings, observers, reader.lengthInSamples);

    EngineResult result;
    result.latency = processor.getLatencySamples();

    // Stays null when no output rate is set or it equals the input's; the writer then gets no
    // converter.
    std::unique_ptr<RateConverter> converter;
    if (settings.outputRate > 0 && settings.outputRate != reader.sampleRate)
        converter = std::make_unique<RateConverter> ((int) reader.numChannels, reader.sampleRate, settings.outputRate,
                                                     reader.lengthInSamples, chunkFrames);

    // Each thread writes only its own fields of `result`, which are read after the joins, so they
    // need no lock.
    std::thread readerThread ([&]
    {
        pipeline.guarded (RenderError::Kind::input, [&] { readInput (input, pipeline, settings.readerObserver); });
        result.readCpuSeconds = threadCpuSeconds();
    });

    std::thread writerThread ([&]
    {
        pipeline.guarded (RenderError::Kind::output, [&] { result.samplesOverFullScale = writeOutput (writer, pipeline, settings.writerObserver, converter.get()); });
        result.writeCpuSeconds = threadCpuSeconds();
    });

    // The calling thread may have used CPU time before this render, so only the difference counts.
    const double cpuAtStart = threadCpuSeconds();
    // Guarded on this thread too: an exception leaving here would destroy threads not yet joined,
    // which ends the program.
    pipeline.guarded (RenderError::Kind::output, [&] { processing.run(); });
    result.processCpuSeconds = threadCpuSeconds() - cpuAtStart;
    result.ioWaitSeconds = processing.waitedSeconds();

    readerThread.join();
    writerThread.join();
    pipeline.rethrowFailure();

    // Counted at the input's rate, before conversion: one second from 44.1 to 48 kHz gives 44100
    // here and 48000 in `frames`.
    result.inputFrames = processing.framesWritten();
    result.frames = converter != nullptr ? converter->framesOut() : result.inputFrames;
    return result;
}

} // namespace render
