// The true-peak meter against three references: itself interpolating every sample and a
// plain one-output-at-a-time interpolation written here (passing over quiet stretches and
// the meter's vectorised loops must change nothing, bit for bit), and libebur128's own true
// peak (a different 4x filter of the same kind: within 0.2 dB on these signals).

#include "loudness/TruePeakMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace
{
struct Signal
{
    const char* name;
    std::function<float (int ch, int i)> sample;
};

constexpr double pi = 3.14159265358979323846;

// The first nextFloat() of a juce::Random seeded with `seed` (its 48-bit linear congruential
// step), so the noise stays the signal these bounds were set on.
float randomFloat (std::int64_t seed)
{
    const auto next = ((std::uint64_t) seed * 0x5deece66dull + 11) & 0xffffffffffffull;
    const auto result = (float) (std::uint32_t) (next >> 16) / ((float) std::numeric_limits<std::uint32_t>::max() + 1.0f);
    return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
}

const Signal signals[] {
    { "QuarterRateSineBetweenSamples", [] (int, int i) { return (float) (0.5 * std::sin (pi * (0.5 * i + 0.25))); } },
    { "LoudPassageLate", [] (int ch, int i)
      {
          const double a = i < 200000 ? 0.05 : 0.8;
          return (float) (a * std::sin (2.0 * pi * (997.0 + 300.0 * ch) * i / 48000.0));
      } },
    { "NoiseBursts", [] (int ch, int i)
      {
          return ((i / 4800) % 3 == 0 ? 0.9f : 0.1f) * (randomFloat ((std::int64_t) i * 2 + ch) * 2.0f - 1.0f);
      } },
    { "Chirp", [] (int, int i) { const double t = i / 48000.0; return (float) (0.7 * std::sin (2.0 * pi * (100.0 * t + 2000.0 * t * t))); } },
    { "NonFiniteSamples", [] (int ch, int i)
      {
          // At the sine's zero crossings, so silencing them leaves no click for the filters to differ on.
          if (i % 960 == 0)
              return ch == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
          return (float) (0.3 * std::sin (2.0 * pi * 1000.0 * i / 48000.0 + 0.1 * ch));
      } },
};

// Non-finite samples silenced, then every output of every phase summed tap by tap in the
// Annex's order, and the largest magnitude of those and of the samples.
float plainTruePeak (const Signal& signal, int numChannels, int frames)
{
    constexpr int taps = render::TruePeakMeter::taps;
    float peak = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        std::vector<float> x ((size_t) (taps - 1 + frames), 0.0f);
        for (int i = 0; i < frames; ++i)
        {
            const float v = signal.sample (ch, i);
            x[(size_t) (taps - 1 + i)] = std::isfinite (v) ? v : 0.0f;
        }

        for (int n = taps - 1; n < (int) x.size(); ++n)
        {
            peak = std::max (peak, std::abs (x[(size_t) n]));
            for (const auto& phase : render::TruePeakMeter::phases)
            {
                float y = 0.0f;
                for (int k = 0; k < taps; ++k)
                    y += phase[k] * x[(size_t) (n - k)];
                peak = std::max (peak, std::abs (y));
            }
        }
    }
    return peak;
}

void PrintTo (const Signal& s, std::ostream* os) { *os << s.name; }

class TruePeakTest : public ::testing::TestWithParam<Signal> {};

TEST_P (TruePeakTest, MatchesFullInterpolationAndLibebur128)
{
    constexpr int frames = 240000, chunk = 10007; // chunks that split the filter's windows anywhere
    std::vector<float> left (chunk), right (chunk);
    float* const audio[2] { left.data(), right.data() };
    render::TruePeakMeter fast (2), full (2, false), fourLanes (2, true, render::annex2Interpolation(), false);
    ebur128_state* reference = ebur128_init (2, 48000, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved;

    for (int start = 0; start < frames; start += chunk)
    {
        const int n = std::min (chunk, frames - start);
        interleaved.resize ((size_t) n * 2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float v = audio[ch][i] = GetParam().sample (ch, start + i);
                interleaved[(size_t) (i * 2 + ch)] = std::isfinite (v) ? v : 0.0f; // as the meter silences them
            }

        fast.add (audio, n);
        full.add (audio, n);
        fourLanes.add (audio, n);
        ebur128_add_frames_float (reference, interleaved.data(), (size_t) n);
    }

    double expected = 0.0;
    for (unsigned int ch = 0; ch < 2; ++ch)
    {
        double p = 0.0;
        ebur128_true_peak (reference, ch, &p);
        expected = std::max (expected, p);
    }
    ebur128_destroy (&reference);

    EXPECT_EQ (fast.peak(), full.peak());
    EXPECT_EQ (fourLanes.peak(), fast.peak()) << "eight lanes where the CPU has AVX2, four without";
    EXPECT_EQ (fast.peak(), plainTruePeak (GetParam(), 2, frames));
    EXPECT_NEAR (20.0 * std::log10 (fast.peak()), 20.0 * std::log10 (expected), 0.2);
}

INSTANTIATE_TEST_SUITE_P (Render, TruePeakTest, ::testing::ValuesIn (signals),
                          [] (const ::testing::TestParamInfo<Signal>& p) { return std::string (p.param.name); });

} // namespace
