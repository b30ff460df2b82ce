/*
 * Streams audio from a reader through the processor to a writer on three threads: one decodes, the
 * calling thread processes, one encodes. A fixed pool of chunks passes between them by pointer,
 * and a chunk belongs to the thread that popped it until that thread pushes it on. The processor's
 * latency is cut from the front and made up with silence at the end, so the output is as long as
 * the input. The first failure is latched and thrown once both threads are joined.
 * prepareProcessor() has to run before renderStream(), which does not prepare the processor
 * itself.
 */
#include "RenderEngine.h"

#include "AudioFiles.h"
#include "ChunkQueue.h"
#include "Processor.h"
#include "RenderError.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace render
{
namespace
{
    // Counts the calling thread's own CPU time, so it must be called on the thread being measured.
    double threadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
    }

    struct Chunk
    {
        juce::AudioBuffer<float> audio;
        int numFrames = 0;
        int writeStart = 0;  // frames before this are latency, not output
        int writeCount = 0;
        bool endOfStream = false;
    };

    /** The first failure of any thread, kept for the caller; closing the queues stops the rest. */
    class FailureLatch
    {
    public:
        explicit FailureLatch (std::vector<ChunkQueue<Chunk>*> q) : queues (std::move (q)) {}

        // Keeps the first failure and drops later ones, so the caller learns the cause and not a
        // follow-on. The queues are closed after the lock is released.
        void fail (RenderError::Kind kind, const std::string& message)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (failed)
                    return;
                failed = true;
                error = std::make_unique<RenderError> (kind, message);
            }

            for (auto* q : queues)
                q->close();
        }

        // Does nothing if no failure was latched. Call it after the joins, or a late failure of
        // the writer could be missed.
        void rethrow()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (error != nullptr)
                throw *error;
        }

    private:
        std::vector<ChunkQueue<Chunk>*> queues;
        std::mutex mutex;
        bool failed = false;
        std::unique_ptr<RenderError> error;
    };
}

void prepareProcessor (cp::Processor& processor, int numChannels, double sampleRate, int blockSize)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        failInput ("the processor does not take " + std::to_string (numChannels) + " channels");

    // These two calls come before prepareToPlay() so that the processor can take them into account
    // while it prepares.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

EngineResult renderStream (cp::Processor& processor, InputAudio& input, juce::AudioFormatWriter& writer,
                           const EngineSettings& settings, const std::vector<RenderObserver*>& observers)
{
    auto& reader = input.reader();
    const int numChannels = (int) reader.numChannels;
    const juce::int64 length = reader.lengthInSamples;
    const int blockSize = std::max (1, settings.blockSize);
    // Rounded up to whole blocks, so that only the last block of the input can be short: 1000
    // frames with a block size of 512 become 2 * 512 = 1024.
    const int chunkFrames = std::max (1, (settings.chunkFrames + blockSize - 1) / blockSize) * blockSize;
    // At least three, so that reading, processing and writing can each hold a chunk at once.
    const auto numChunks = (size_t) std::max (3, settings.numChunks);

    // The queues hold pointers into this vector, so it must not be resized and must outlive both
    // threads.
    std::vector<Chunk> pool (numChunks);
    for (auto& c : pool)
        c.audio.setSize (numChannels, chunkFrames);

    // Chunks circulate: free -> (reader) -> filled -> (processing) -> processed -> (writer) -> free.
    ChunkQueue<Chunk> freeChunks (numChunks), filled (numChunks), processed (numChunks);
    FailureLatch latch ({ &freeChunks, &filled, &processed });

    for (auto& c : pool)
        freeChunks.push (&c);

    EngineResult result;
    result.latency = processor.getLatencySamples();

    // Runs a thread's body; anything it throws stops the render instead of the program.
    const auto guarded = [&latch] (RenderError::Kind kind, auto&& body)
    {
        try { body(); }
        catch (const std::exception& e) { latch.fail (kind, e.what()); }
    };

    std::thread readerThread ([&] { guarded (RenderError::Kind::input, [&]
    {
        juce::int64 position = 0;
        Chunk* chunk = nullptr;

        while (freeChunks.pop (chunk))
        {
            // With chunks of 1024, a length of 2500 gives 1024, 1024 and 452 frames, then 0, which
            // sends the end marker.
            const auto n = (int) std::min<juce::int64> (chunkFrames, length - position);

            if (n <= 0)
            {
                chunk->numFrames = 0;
                chunk->endOfStream = true;
                filled.push (chunk);
                break;
            }

            if (! reader.read (&chunk->audio, 0, n, position, true, numChannels > 1))
            {
                input.throwIfDamaged(); // a reader that found damage says which
                latch.fail (RenderError::Kind::input, "cannot read \"" + input.displayName.toStdString() + "\": decoding failed at "
                                                      + juce::String ((double) position / reader.sampleRate, 2).toStdString() + " s");
                break;
            }

            // A read can return true although the data ran out, so this is checked before the
            // chunk is passed on.
            if (input.dataEndedEarly())
            {
                latch.fail (RenderError::Kind::input, "cannot read \"" + input.displayName.toStdString() + "\": the file is cut off near "
                                                      + juce::String ((double) position / reader.sampleRate, 2).toStdString()
                                                      + " s, before the end its header announces");
                break;
            }

            chunk->numFrames = n;
            chunk->endOfStream = false;
            position += n;
            filled.push (chunk);
        }

        result.readCpuSeconds = threadCpuSeconds();
    }); });

    std::thread writerThread ([&] { guarded (RenderError::Kind::output, [&]
    {
        Chunk* chunk = nullptr;

        while (processed.pop (chunk))
        {
            if (chunk->endOfStream)
                break;

            if (chunk->writeCount > 0 && ! writer.writeFromAudioSampleBuffer (chunk->audio, chunk->writeStart, chunk->writeCount))
            {
                latch.fail (RenderError::Kind::output, "cannot write the output: the disk refused the data (full?)");
                break;
            }

            freeChunks.push (chunk);
        }

        result.writeCpuSeconds = threadCpuSeconds();
    }); });

    // The calling thread has used CPU time before this point, so its figure is a difference; the
    // other two threads start from zero.
    const double cpuAtStart = threadCpuSeconds();

    // Time spent blocked on a queue: zero when decoding and encoding keep ahead of the processing.
    std::chrono::steady_clock::duration waited {};
    const auto timed = [&waited] (auto&& queueCall)
    {
        const auto before = std::chrono::steady_clock::now();
        const bool ok = queueCall();
        waited += std::chrono::steady_clock::now() - before;
        return ok;
    };

    juce::MidiBuffer midi;
    // toSkip is the latency still to drop, toWrite the frames the output still lacks. With 1000
    // frames in, a latency of 100 and chunks of 1024, the first chunk gives 900 frames and the
    // tail the other 100.
    juce::int64 toSkip = result.latency, toWrite = length, inputPosition = 0, outputPosition = 0;

    const auto processFrames = [&] (Chunk& chunk, bool realInput)
    {
        for (int offset = 0; offset < chunk.numFrames; offset += blockSize)
        {
            const int n = std::min (blockSize, chunk.numFrames - offset);
            juce::AudioBuffer<float> block (chunk.audio.getArrayOfWritePointers(), numChannels, offset, n);
            processor.processBlock (block, midi);

            // The tail's silence is not part of the input, so observers are not told of its
            // blocks.
            if (realInput)
                for (auto* o : observers)
                    o->blockProcessed (inputPosition + offset, n, processor.gainReductionDb.load(), processor.inputLevelDb.load());
        }
    };

    // Hands a processed chunk to the writer, minus the latency still to be dropped and
    // anything beyond the input's length.
    const auto emit = [&] (Chunk& chunk)
    {
        const auto skip = (int) std::min<juce::int64> (toSkip, chunk.numFrames);
        toSkip -= skip;
        const auto count = (int) std::min<juce::int64> (chunk.numFrames - skip, toWrite);
        toWrite -= count;

        chunk.writeStart = skip;
        chunk.writeCount = count;

        // Observers read the chunk before it is pushed: after that the writer owns it and it may
        // be refilled.
        if (count > 0)
            for (auto* o : observers)
                o->outputAudio (outputPosition, chunk.audio, skip, count);

        outputPosition += count;

        if (settings.progress)
            settings.progress (outputPosition);

        return timed ([&] { return processed.push (&chunk); });
    };

    const auto cancelled = [&]
    {
        if (settings.cancel != nullptr && settings.cancel->load())
        {
            latch.fail (RenderError::Kind::interrupted, "interrupted; the output was not written");
            return true;
        }
        return false;
    };

    Chunk* chunk = nullptr;
    bool running = true;

    // An exception that left the function before the joins would end the program, so it is latched
    // instead.
    try
    {
        while (running && ! cancelled() && (running = timed ([&] { return filled.pop (chunk); })))
        {
            if (chunk->endOfStream)
                break;

            for (auto* o : observers)
                o->inputAudio (inputPosition, chunk->audio, 0, chunk->numFrames);

            processFrames (*chunk, true);
            inputPosition += chunk->numFrames;
            running = emit (*chunk);
            chunk = nullptr;
        }

        // The tail: silence pushed through so the last `latency` frames of the input come out.
        // The end-of-stream chunk is reused for it; afterwards it marks the end for the writer.
        while (running && toWrite > 0 && ! cancelled())
        {
            if (chunk == nullptr && ! (running = timed ([&] { return freeChunks.pop (chunk); })))
                break;

            chunk->endOfStream = false;
            // If the latency is longer than the input, part of it is still to be skipped: a
            // latency of 1500 with 1000 frames in leaves 500 + 1000, so chunks of 1024 take 1024
            // and then 476 frames of silence.
            chunk->numFrames = (int) std::min<juce::int64> (chunkFrames, toSkip + toWrite);
            chunk->audio.clear();
            processFrames (*chunk, false);
            running = emit (*chunk);
            chunk = nullptr;
        }

        // If the tail used up the end-of-stream chunk, a free one has to come back from the writer
        // first. Without an end marker the writer would go on waiting and the join below would not
        // return.
        if (running && (chunk != nullptr || freeChunks.pop (chunk)))
        {
            chunk->endOfStream = true;
            processed.push (chunk);
        }
    }
    catch (const std::exception& e)
    {
        latch.fail (RenderError::Kind::output, e.what());
    }

    result.processCpuSeconds = threadCpuSeconds() - cpuAtStart;
    result.ioWaitSeconds = std::chrono::duration<double> (waited).count();

    // Both threads write into result and can still fail while finishing, so they are joined before
    // the result or the latch is read.
    readerThread.join();
    writerThread.join();
    latch.rethrow();

    result.frames = outputPosition;
    return result;
}

} // namespace render
