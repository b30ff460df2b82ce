/*
 * Turns a measured loudness into a gain, then applies that gain and a true-peak limiter to a
 * staged render. The calling thread takes free chunks, fills them from the reader, limits them and
 * pushes them on, while a second thread writes them out. A failure on either side is held in the
 * pipeline until both have stopped, then rethrown.
 */
#include "engine/LoudnessFinish.h"

#include "engine/ChunkPipeline.h"
#include "engine/WriteStage.h"
#include "errors/RenderError.h"
#include "loudness/TruePeakLimiter.h"
#include "measure/RenderObserver.h"
#include "measure/ThreadCpu.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace render
{

double loudnessGainDb (const LoudnessTarget& target, double renderedLufs) noexcept
{
    // Silence can measure as minus infinity, and subtracting that would give an infinite gain.
    if (! target.hasLoudness() || ! std::isfinite (renderedLufs))
        return 0.0;

    // A target of -14 LUFS and a render at -20 give +6 dB.
    return target.lufs - renderedLufs;
}

FinishResult finishLoudness (juce::AudioFormatReader& staged, juce::AudioFormatWriter& writer, double gainDb, double ceilingDbtp,
                             const std::atomic<bool>* cancel, RenderObserver* observer, LoudnessOutcome& outcome,
                             juce::InputStream* knownPeaks, const std::function<void (juce::int64)>& progress)
{
    constexpr int chunkFrames = 16384;
    constexpr size_t numChunks = 4;
    const auto numChannels = (int) staged.numChannels;
    const auto frames = staged.lengthInSamples;

    TruePeakLimiter limiter;
    limiter.prepare (staged.sampleRate, numChannels, ceilingDbtp);

    // The limiter's look-ahead is dropped from the start and flushed with silence at the end.
    const auto latency = limiter.latency();
    // With 20000 frames and a latency of 100, 20100 are fed: the first chunk writes 16284 frames
    // from index 100, the second takes 3616 real frames and 100 of silence and writes all 3716,
    // making 20000.
    const auto total = frames + latency;
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);

    std::vector<float> peaks (knownPeaks != nullptr ? (size_t) chunkFrames : 0);
    std::vector<float> gains ((size_t) chunkFrames);

    ChunkPipeline pipeline (numChannels, chunkFrames, numChunks);
    FinishResult result;
    const auto cpuAtStart = threadCpuSeconds();

    std::thread writerThread ([&]
    {
        pipeline.guarded (RenderError::Kind::output, [&] { result.samplesOverFullScale = writeOutput (writer, pipeline, observer); });
        result.writeCpuSeconds = threadCpuSeconds();
    });

    pipeline.guarded (RenderError::Kind::output, [&]
    {
        int toSkip = latency;
        Chunk* chunk = nullptr;

        for (juce::int64 fed = 0; fed < total;)
        {
            if (cancel != nullptr && cancel->load())
                throw RenderError (RenderError::Kind::interrupted, "interrupted; the output was not written");

            if (! pipeline.freeChunks.pop (chunk))
                return; // the writer failed; its error is kept

            auto& buffer = chunk->audio;
            const auto n = (int) std::min<juce::int64> (chunkFrames, total - fed);
            // Becomes 0 for a chunk wholly in the silent tail, where fed has reached or passed
            // frames.
            const auto real = (int) std::max<juce::int64> (0, std::min<juce::int64> (n, frames - fed));

            if (real > 0 && ! staged.read (&buffer, 0, real, fed, true, true))
                failOutput ("cannot read back the staged render (disk full?)");

            // Chunks are reused, so the part not read still holds older audio.
            buffer.clear (real, chunkFrames - real);

            if (gain != 1.0f)
                buffer.applyGain (0, real, gain);

            if (knownPeaks != nullptr)
            {
                const auto bytes = (int) sizeof (float) * n;
                if (knownPeaks->read (peaks.data(), bytes) != bytes)
                    failOutput ("cannot read back the limiter's record (disk full?)");
                // The recorded peaks are those of the first pass, before the gain, so the gain is
                // passed along with them.
                limiter.processWithPeaks (buffer.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(), numChannels, n,
                                          peaks.data(), gain, gains.data());
            }
            else
            {
                limiter.process (buffer.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(), numChannels, n,
                                 gains.data());
            }

            const int skip = std::min (n, toSkip);
            toSkip -= skip;
            // The position is in output frames: the first one kept has fed + skip equal to the
            // latency, giving 0.
            if (observer != nullptr && n > skip)
                observer->limiterGain (fed + skip - latency, gains.data() + skip, n - skip);
            fed += n;
            if (progress)
                progress (std::min (fed, frames));
            chunk->numFrames = n;
            chunk->writeStart = skip;
            chunk->writeCount = n - skip;
            chunk->endOfStream = false;

            if (! pipeline.processed.push (chunk))
                return;
        }

        if (pipeline.freeChunks.pop (chunk))
        {
            chunk->endOfStream = true;
            pipeline.processed.push (chunk);
        }
    });

    // Taken as a difference because this thread may have used CPU time before the call; the
    // writer's thread starts fresh and needs none.
    result.limiterCpuSeconds = threadCpuSeconds() - cpuAtStart;
    // The writer fills in its part of the result, so it must have ended before the result is read
    // or a failure thrown.
    writerThread.join();
    pipeline.rethrowFailure();

    outcome.gainDb = gainDb;
    outcome.limiterMaxDb = limiter.largestReductionDb();
    // The limiter is fed more frames than the file holds, so the ratio is capped at 1; an empty
    // render gives 0.
    outcome.limiterShare = frames > 0 ? std::min (1.0, (double) limiter.framesReduced() / (double) frames) : 0.0;
    return result;
}

} // namespace render
