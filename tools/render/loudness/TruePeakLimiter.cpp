#include "loudness/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace render
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double kaiserBeta = 8.0;
    // A little above half the sample rate, so content near it reads high rather than low:
    // the filter cannot tell a tone just under it from its image just over.
    constexpr double cutoff = 1.02;
    // A release this close to unity is unity: the gain settles at exactly 1.
    constexpr double settled = 1.0e-6;

    float largestMagnitude (const float* x, int n) noexcept
    {
        float largest = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float a = std::abs (x[i]);
            largest = a > largest ? a : largest;
        }
        return largest;
    }
}

void TruePeakLimiter::prepare (double sampleRate, int numChannels, double ceilingDb)
{
    channels = std::max (1, numChannels);
    lookAhead = std::max (1, (int) std::lround (sampleRate * lookAheadMs / 1000.0));
    reach = taps / 2;
    // The detector sees a point taps / 2 frames late, the gain is held over the look-ahead
    // past the filter's reach, and averaged over the look-ahead.
    latencyFrames = taps / 2 + lookAhead - 1 + reach;
    threshold = (float) std::pow (10.0, (ceilingDb - marginDb) / 20.0);
    releaseCoefficient = std::exp (-1000.0 / (releaseMs * sampleRate));

    // Phase p gives the signal p / oversampling of a frame after the sample taps / 2 back.
    filterGainBound = 0.0f;
    const double halfWidth = taps / 2;
    for (int p = 1; p < oversampling; ++p)
    {
        double sum = 0.0;
        double coefficients[taps];
        for (int k = 0; k < taps; ++k)
        {
            const double t = k - halfWidth + (double) p / oversampling;
            const double u = t / halfWidth;
            const double window = std::cyl_bessel_i (0.0, kaiserBeta * std::sqrt (std::max (0.0, 1.0 - u * u)))
                                  / std::cyl_bessel_i (0.0, kaiserBeta);
            coefficients[k] = std::sin (pi * cutoff * t) / (pi * t) * window;
            sum += coefficients[k];
        }
        float magnitude = 0.0f;
        for (int k = 0; k < taps; ++k)
        {
            phases[p - 1][k] = (float) (coefficients[k] / sum); // unity gain at DC
            magnitude += std::abs (phases[p - 1][k]);
        }
        filterGainBound = std::max (filterGainBound, magnitude);
    }
    filterGainBound *= 1.0001f; // so float rounding can never make a passed-over stretch matter

    work.assign ((size_t) channels, std::vector<float> ((size_t) (taps - 1 + block + stretch)));
    delay.assign ((size_t) channels, std::vector<float> ((size_t) latencyFrames));
    peaks.assign ((size_t) block, 0.0f);
    const int holdWindow = lookAhead + 2 * reach;
    queueValue.assign ((size_t) holdWindow, 1.0f);
    queueIndex.assign ((size_t) holdWindow, 0);
    averageRing.assign ((size_t) lookAhead, 0.0);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (auto& w : work)
        std::fill (w.begin(), w.end(), 0.0f);
    for (auto& d : delay)
        std::fill (d.begin(), d.end(), 0.0f);
    delayPos = 0;
    queueHead = queueSize = 0;
    frameIndex = 0;
    released = 1.0;
    std::fill (averageRing.begin(), averageRing.end(), 0.0);
    averagePos = 0;
    reducedInAverage = 0;
    reductionSum = 0.0;
    smallestGain = 1.0;
    reducedFrames = 0;
}

double TruePeakLimiter::largestReductionDb() const noexcept
{
    return smallestGain < 1.0 ? 20.0 * std::log10 (smallestGain) : 0.0;
}

void TruePeakLimiter::process (const float* const* in, float* const* out, int numChannels, int numFrames) noexcept
{
    const int chans = std::min (numChannels, channels);
    float gains[block];

    for (int done = 0; done < numFrames;)
    {
        const int n = std::min (block, numFrames - done);

        for (int ch = 0; ch < chans; ++ch)
        {
            const float* src = in[ch] + done;
            float* x = work[(size_t) ch].data() + (taps - 1);
            for (int i = 0; i < n; ++i)
                x[i] = std::isfinite (src[i]) ? src[i] : 0.0f;
        }

        detect (chans, n);

        for (int i = 0; i < n; ++i)
            gains[i] = nextGain (peaks[(size_t) i]);

        for (int ch = 0; ch < chans; ++ch)
        {
            float* w = work[(size_t) ch].data();
            float* d = delay[(size_t) ch].data();
            float* dst = out[ch] + done;
            int pos = delayPos;
            for (int i = 0; i < n; ++i)
            {
                const float delayed = d[pos];
                d[pos] = w[taps - 1 + i];
                dst[i] = delayed * gains[i];
                if (++pos == latencyFrames)
                    pos = 0;
            }
            std::copy (w + n, w + n + taps - 1, w);
        }
        delayPos = (int) ((delayPos + n) % latencyFrames);
        done += n;
    }
}

// peaks[i]: the largest magnitude over channels of the sample taps / 2 before new frame i
// and of the interpolated points after it. Stretches too quiet to reach the threshold
// through the filter are passed over as 0.
void TruePeakLimiter::detect (int numChannels, int numFrames) noexcept
{
    std::fill (peaks.begin(), peaks.begin() + numFrames, 0.0f);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = work[(size_t) ch].data();

        for (int b = 0; b < numFrames; b += stretch)
        {
            const int n = std::min (stretch, numFrames - b);
            if (largestMagnitude (x + b, n + taps - 1) * filterGainBound <= threshold)
                continue;

            float largest[stretch];
            for (int i = 0; i < n; ++i)
                largest[i] = std::abs (x[b + i + taps - 1 - taps / 2]);

            // One phase at a time along a whole stretch (past the block's end the work buffer
            // holds spare frames whose results go unused), so the loops vectorise.
            for (const auto& phase : phases)
            {
                float y[stretch] {};
                for (int k = 0; k < taps; ++k)
                {
                    const float c = phase[k];
                    const float* s = x + b + (taps - 1 - k);
                    for (int i = 0; i < stretch; ++i)
                        y[i] += c * s[i];
                }
                for (int i = 0; i < n; ++i)
                {
                    const float a = std::abs (y[i]);
                    largest[i] = a > largest[i] ? a : largest[i];
                }
            }

            for (int i = 0; i < n; ++i)
                peaks[(size_t) (b + i)] = std::max (peaks[(size_t) (b + i)], largest[i]);
        }
    }
}

// The gain for the frame latency() behind the newest, given the newest detected peak.
float TruePeakLimiter::nextGain (float peak) noexcept
{
    const float required = peak > threshold ? threshold / peak : 1.0f;
    const std::int64_t index = frameIndex++;
    const int capacity = (int) queueValue.size();

    // Running minimum of the required gain over the last `capacity` frames.
    // The entry leaving the window goes first, so the queue never holds more than it can.
    const auto wrap = [capacity] (int i) { return i >= capacity ? i - capacity : i; };
    if (queueSize > 0 && queueIndex[(size_t) queueHead] <= index - capacity)
    {
        queueHead = wrap (queueHead + 1);
        --queueSize;
    }
    while (queueSize > 0 && queueValue[(size_t) wrap (queueHead + queueSize - 1)] >= required)
        --queueSize;
    const int slot = wrap (queueHead + queueSize);
    queueValue[(size_t) slot] = required;
    queueIndex[(size_t) slot] = index;
    ++queueSize;
    const double held = queueValue[(size_t) queueHead];

    // Release towards unity, never above what is held.
    double rising = 1.0 - (1.0 - released) * releaseCoefficient;
    if (1.0 - rising < settled)
        rising = 1.0;
    released = std::min (held, rising);

    // Average over the look-ahead, so the gain falls smoothly and has fallen in time.
    const double reduction = 1.0 - released;
    const double leaving = averageRing[(size_t) averagePos];
    reducedInAverage += (reduction > 0.0) - (leaving > 0.0);
    reductionSum += reduction - leaving;
    averageRing[(size_t) averagePos] = reduction;
    if (++averagePos == lookAhead)
        averagePos = 0;

    if (reducedInAverage == 0)
    {
        reductionSum = 0.0;
        return 1.0f;
    }

    const double gain = 1.0 - reductionSum / lookAhead;
    if (index >= latencyFrames)
    {
        smallestGain = std::min (smallestGain, gain);
        ++reducedFrames;
    }
    return (float) gain;
}

} // namespace render
