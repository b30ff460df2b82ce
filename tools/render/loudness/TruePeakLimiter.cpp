/*
 * Works through the audio in blocks of at most 256 frames: one peak per frame goes to the
 * LimiterGain, and the gains it returns multiply audio delayed by its latency. process() gets the
 * peaks from the detector and processWithPeaks() takes them ready-made; both end in
 * delayAndApply(). prepare() has to come first, and the gain's state and the delay line carry over
 * from call to call until reset().
 */
#include "loudness/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace render
{

void TruePeakLimiter::prepare (double sampleRate, int numChannels, double ceilingDb)
{
    channels = std::max (1, numChannels);
    // The gain is prepared before the rest because its level() sets the detector's pass-over level
    // and its latency() the length of the delay lines.
    gain.prepare (sampleRate, ceilingDb);
    // Stretches that cannot reach the held level through the filter need no detecting.
    detector.prepare (channels, gain.level());
    delay.assign ((size_t) channels, std::vector<float> ((size_t) gain.latency()));
    peaks.assign ((size_t) block, 0.0f);
    blockStarts.assign ((size_t) channels, nullptr);
    outStarts.assign ((size_t) channels, nullptr);
    finite.assign ((size_t) channels, std::vector<float> ((size_t) block));
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    detector.reset();
    gain.reset();
    for (auto& d : delay)
        std::fill (d.begin(), d.end(), 0.0f);
    delayPos = 0;
}

void TruePeakLimiter::process (const float* const* in, float* const* out, int numChannels, int numFrames,
                               float* gainsOut) noexcept
{
    const int chans = std::min (numChannels, channels);
    float gains[block];

    for (int done = 0; done < numFrames;)
    {
        const int n = std::min (block, numFrames - done);

        for (int ch = 0; ch < chans; ++ch)
            blockStarts[(size_t) ch] = in[ch] + done;
        detector.process (blockStarts.data(), chans, n, peaks.data());

        gain.process (peaks.data(), 1.0f, gains, n);

        // The detector's copy, with non-finite samples silenced.
        for (int ch = 0; ch < chans; ++ch)
        {
            // Has to follow detector.process() in the same round, as the next call overwrites that
            // copy. Reading the copy also means that writing `out` over `in` cannot disturb the
            // samples still to be delayed.
            blockStarts[(size_t) ch] = detector.lastBlock (ch);
            outStarts[(size_t) ch] = out[ch] + done;
        }
        delayAndApply (blockStarts.data(), outStarts.data(), chans, n, gains);
        if (gainsOut != nullptr)
            std::copy (gains, gains + n, gainsOut + done);
        done += n;
    }
}

// The detector is neither fed nor read here, so its history stays where the last process() left
// it; call reset() before going from one method to the other.
void TruePeakLimiter::processWithPeaks (const float* const* in, float* const* out, int numChannels, int numFrames,
                                        const float* knownPeaks, float peakScale, float* gainsOut) noexcept
{
    const int chans = std::min (numChannels, channels);
    float gains[block];

    for (int done = 0; done < numFrames;)
    {
        const int n = std::min (block, numFrames - done);

        gain.process (knownPeaks + done, peakScale, gains, n);

        for (int ch = 0; ch < chans; ++ch)
        {
            float* x = finite[(size_t) ch].data();
            const float* src = in[ch] + done;
            for (int i = 0; i < n; ++i)
                x[i] = std::isfinite (src[i]) ? src[i] : 0.0f;
            blockStarts[(size_t) ch] = x;
            outStarts[(size_t) ch] = out[ch] + done;
        }
        delayAndApply (blockStarts.data(), outStarts.data(), chans, n, gains);
        if (gainsOut != nullptr)
            std::copy (gains, gains + n, gainsOut + done);
        done += n;
    }
}

void TruePeakLimiter::delayAndApply (const float* const* in, float* const* out, int numChannels, int numFrames,
                                     const float* gains) noexcept
{
    const int latencyFrames = gain.latency();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = in[ch];
        float* d = delay[(size_t) ch].data();
        float* dst = out[ch];
        int pos = delayPos;
        for (int i = 0; i < numFrames; ++i)
        {
            // Reads the oldest sample before the new one takes its slot, so each sample comes out
            // exactly latencyFrames later, under the gain of its output frame.
            const float delayed = d[pos];
            d[pos] = x[i];
            dst[i] = delayed * gains[i];
            if (++pos == latencyFrames)
                pos = 0;
        }
    }
    // Moved on once, after the loop, because every channel has to start from the same position.
    // With a latency of 100, position 90 and 256 frames, it becomes 346 % 100 = 46, where each
    // channel's own `pos` ended.
    delayPos = (int) ((delayPos + numFrames) % latencyFrames);
}

} // namespace render
