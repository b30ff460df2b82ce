#include "engine/LoudnessFinish.h"

#include "errors/RenderError.h"
#include "measure/RenderObserver.h"
#include "loudness/TruePeakLimiter.h"
#include "output/FileSamples.h"

namespace render
{

double loudnessGainDb (const LoudnessTarget& target, double renderedLufs) noexcept
{
    if (! target.hasLoudness() || ! std::isfinite (renderedLufs))
        return 0.0;

    return target.lufs - renderedLufs;
}

juce::int64 finishLoudness (juce::AudioFormatReader& staged, juce::AudioFormatWriter& writer, double gainDb, double ceilingDbtp,
                     const std::atomic<bool>* cancel, const std::vector<RenderObserver*>& observers, LoudnessOutcome& outcome)
{
    constexpr int chunkFrames = 16384;
    const auto numChannels = (int) staged.numChannels;
    const auto frames = staged.lengthInSamples;

    TruePeakLimiter limiter;
    limiter.prepare (staged.sampleRate, numChannels, ceilingDbtp);

    // The limiter's look-ahead is dropped from the start and flushed with silence at the end.
    const auto latency = limiter.latency();
    const auto total = frames + latency;
    int toSkip = latency;
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);

    juce::AudioBuffer<float> buffer (numChannels, chunkFrames);
    const bool floatFile = writer.isFloatingPoint();
    FileSamples samples (numChannels, chunkFrames, floatFile ? 0 : writer.getBitsPerSample());
    juce::int64 fed = 0, written = 0;

    while (fed < total)
    {
        if (cancel != nullptr && cancel->load())
            throw RenderError (RenderError::Kind::interrupted, "interrupted; the output was not written");

        const auto n = (int) std::min<juce::int64> (chunkFrames, total - fed);
        const auto real = (int) std::max<juce::int64> (0, std::min<juce::int64> (n, frames - fed));

        if (real > 0 && ! staged.read (&buffer, 0, real, fed, true, true))
            failOutput ("cannot read back the staged render (disk full?)");

        buffer.clear (real, n - real);

        if (gain != 1.0f)
            buffer.applyGain (0, real, gain);

        limiter.process (buffer.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(), numChannels, n);
        fed += n;

        const int skip = std::min (n, toSkip);
        toSkip -= skip;
        const int count = n - skip;

        if (count > 0)
        {
            // As the writer stage does: the meters see the samples as the file holds them.
            samples.convert (buffer, skip, count);

            const bool ok = floatFile ? writer.writeFromAudioSampleBuffer (buffer, skip, count)
                                      : writer.write (samples.integers(), count);
            if (! ok)
                failOutput ("cannot write the output: the disk refused the data (full?)");

            for (auto* observer : observers)
                observer->outputAudio (written, buffer, skip, count);
        }

        written += count;
    }

    outcome.gainDb = gainDb;
    outcome.limiterMaxDb = limiter.largestReductionDb();
    outcome.limiterShare = frames > 0 ? std::min (1.0, (double) limiter.framesReduced() / (double) frames) : 0.0;
    return samples.overFullScale();
}

} // namespace render
