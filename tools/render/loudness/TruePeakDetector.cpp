#include "loudness/TruePeakDetector.h"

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

namespace
{
    struct Design
    {
        float phases[TruePeakDetector::oversampling - 1][TruePeakDetector::taps];
        float filterGainBound;
    };

    // Phase p gives the signal p / oversampling of a frame after the sample taps / 2 back.
    Design makeDesign()
    {
        constexpr int taps = TruePeakDetector::taps, oversampling = TruePeakDetector::oversampling;
        Design d {};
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
                d.phases[p - 1][k] = (float) (coefficients[k] / sum); // unity gain at DC
                magnitude += std::abs (d.phases[p - 1][k]);
            }
            d.filterGainBound = std::max (d.filterGainBound, magnitude);
        }
        d.filterGainBound *= 1.0001f; // so float rounding can never make a passed-over stretch matter
        return d;
    }

    // Designed once, under the guard of a function's static: std::cyl_bessel_i goes through
    // lgamma, which writes the global signgam, so detectors prepared on two threads at once
    // (a batch's jobs) must not design their filters at the same time.
    const Design& design()
    {
        static const Design once = makeDesign();
        return once;
    }
}

void TruePeakDetector::prepare (int numChannels, float passOverLevel)
{
    channels = std::max (1, numChannels);
    passOver = passOverLevel;

    const auto& d = design();
    std::copy (&d.phases[0][0], &d.phases[0][0] + (oversampling - 1) * taps, &phases[0][0]);
    filterGainBound = d.filterGainBound;

    work.assign ((size_t) channels, std::vector<float> ((size_t) (taps - 1 + maxBlock + stretch)));
    reset();
}

void TruePeakDetector::reset() noexcept
{
    for (auto& w : work)
        std::fill (w.begin(), w.end(), 0.0f);
    pending = 0;
}

void TruePeakDetector::process (const float* const* in, int numChannels, int numFrames, float* peaks) noexcept
{
    const int chans = std::min (numChannels, channels);
    const int n = std::min (numFrames, maxBlock);

    for (int ch = 0; ch < chans; ++ch)
    {
        float* w = work[(size_t) ch].data();
        std::copy (w + pending, w + pending + taps - 1, w);
        const float* src = in[ch];
        float* x = w + (taps - 1);
        for (int i = 0; i < n; ++i)
            x[i] = std::isfinite (src[i]) ? src[i] : 0.0f;
    }
    pending = n;

    std::fill (peaks, peaks + n, 0.0f);

    for (int ch = 0; ch < chans; ++ch)
    {
        const float* x = work[(size_t) ch].data();

        for (int b = 0; b < n; b += stretch)
        {
            const int count = std::min (stretch, n - b);
            if (largestMagnitude (x + b, count + taps - 1) * filterGainBound <= passOver)
                continue;

            float largest[stretch];
            for (int i = 0; i < count; ++i)
                largest[i] = std::abs (x[b + i + taps - 1 - delay]);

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
                for (int i = 0; i < count; ++i)
                {
                    const float a = std::abs (y[i]);
                    largest[i] = a > largest[i] ? a : largest[i];
                }
            }

            for (int i = 0; i < count; ++i)
                peaks[b + i] = std::max (peaks[b + i], largest[i]);
        }
    }
}

} // namespace render
