// The detector's eight- and sixteen-lane kernels against their baseline build: the same peaks, bit for bit,
// on material that exercises every phase, the passing over of quiet stretches and the
// silencing of non-finite samples, in blocks of every size up to the largest.

#include "HashNoise.h"
#include "loudness/TruePeakDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using Signal = std::function<float (int ch, int i)>;

// Runs one kernel over a two-channel signal and returns the peaks for the whole length. Block
// sizes depend only on the call count and frames, so two kernels given the same signal see
// identical samples cut at identical places, and their results can be compared byte for byte.
std::vector<float> detectedPeaks (render::TruePeakDetector::Kernel kernel, const Signal& signal, int frames, float passOver)
{
    render::TruePeakDetector detector;
    detector.prepare (2, passOver);
    detector.useKernel (kernel);

    std::vector<float> left ((size_t) frames), right ((size_t) frames), peaks ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        left[(size_t) i] = signal (0, i);
        right[(size_t) i] = signal (1, i);
    }

    // Blocks of changing sizes, the largest among them, so stretches end everywhere.
    for (int start = 0, call = 0; start < frames; ++call)
    {
        // The first term lies between 1 and maxBlock, so each call moves forward; frames - start
        // trims the last block to what is left.
        const int n = std::min ({ 1 + (call * 37) % render::TruePeakDetector::maxBlock, frames - start,
                                  call % 5 == 0 ? render::TruePeakDetector::maxBlock : frames });
        const float* in[] { left.data() + start, right.data() + start };
        detector.process (in, 2, n, peaks.data() + start);
        start += n;
    }
    return peaks;
}

TEST (TruePeakDetector, WideKernelsGiveTheBaselinesBits)
{
    using Kernel = render::TruePeakDetector::Kernel;
    std::vector<Kernel> wideKernels;
    for (const auto k : { Kernel::avx, Kernel::avx512 })
        if (render::TruePeakDetector::isAvailable (k))
            wideKernels.push_back (k);
    // GTEST_SKIP returns from the test, so the loops below have at least one wide kernel to
    // compare.
    if (wideKernels.empty())
        GTEST_SKIP() << "this CPU has no AVX: only the baseline kernel runs here";

    constexpr double pi = 3.14159265358979323846;
    const float inf = std::numeric_limits<float>::infinity();
    const struct { const char* name; Signal signal; float passOver; } cases[] {
        { "full-scale white noise", [] (int ch, int i) { return kdvtest::noise (ch, i); }, 0.0f },
        { "sweep towards Nyquist", [&] (int ch, int i) {
              // The frequency is the phase's slope, 18000 + 2000 t Hz: over the 48000 frames it
              // climbs from 18 to 20 kHz. Adding ch sets the channels one radian apart.
              const double t = i / 48000.0;
              return (float) (0.9 * std::sin (2.0 * pi * (18000.0 * t + 1000.0 * t * t) + ch)); }, 0.0f },
        { "bursts over a quiet bed, quiet passed over", [] (int ch, int i) {
              // 700 loud frames in every 2800; the bed's factor of 0.001 is a tenth of the 0.01
              // passed over.
              return kdvtest::noise (ch, i) * ((i / 700) % 4 == 0 ? 0.8f : 0.001f); }, 0.01f },
        { "non-finite samples among noise", [&] (int ch, int i) {
              // Frames 3, 1000, 1997 and so on carry infinity on the left and NaN on the right. As
              // 997 is odd, the hits move through every frame position modulo 16.
              return i % 997 == 3 ? (ch == 0 ? inf : std::nanf ("")) : 0.5f * kdvtest::noise (ch, i); }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto baseline = detectedPeaks (Kernel::baseline, c.signal, 48000, c.passOver);
        for (const auto k : wideKernels)
        {
            SCOPED_TRACE (k == Kernel::avx ? "AVX" : "AVX-512");
            const auto wide = detectedPeaks (k, c.signal, 48000, c.passOver);
            ASSERT_EQ (baseline.size(), wide.size());
            // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
            EXPECT_EQ (std::memcmp (baseline.data(), wide.data(), baseline.size() * sizeof (float)), 0);
        }
        // Two kernels returning only zeros would also match, so the baseline must have found a
        // real peak.
        EXPECT_GT (*std::max_element (baseline.begin(), baseline.end()), 0.1f) << "nothing was detected";
    }
}
} // namespace
