/*
 * Builds repeatable float test signals and measures them: two helpers return new buffers, the
 * others reduce samples to a level or a bit pattern for exact comparison.
 */
#pragma once

// Small signal helpers shared by the DSP tests.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace dsptest
{

// Each sample's phase comes from its index, not a running sum, so rounding does not build up over
// long signals.
inline std::vector<float> sine (int numSamples, double sampleRate, double hz, double amplitude, double phase = 0.0)
{
    std::vector<float> out (static_cast<size_t> (numSamples));

    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float> (amplitude * std::sin (2.0 * 3.14159265358979323846 * hz * static_cast<double> (i) / sampleRate + phase));

    return out;
}

inline std::vector<float> noise (int numSamples, float amplitude, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> out (static_cast<size_t> (numSamples));

    for (auto& x : out)
        x = dist (rng);

    return out;
}

// Bit pattern of a float, so EXPECT_EQ reports bit-exactness (and -0 != +0).
inline std::uint32_t bits (float x)
{
    std::uint32_t u;
    static_assert (sizeof u == sizeof x);
    std::memcpy (&u, &x, sizeof u);
    return u;
}

// Needs n above zero, since n = 0 divides zero by zero and gives NaN. For {3, 4}: sqrt (25 / 2),
// about 3.54.
inline double rms (const float* x, int n)
{
    double sum = 0.0;

    for (int i = 0; i < n; ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);

    return std::sqrt (sum / n);
}

} // namespace dsptest
