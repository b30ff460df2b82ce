#pragma once

// Test signals that are the same on every run and every machine, without JUCE's generator.

#include <cstdint>

namespace kdvtest
{
// White noise in [-1, 1), the same for the same (ch, i): a hash of the position (splitmix64).
inline float noise (int ch, int i)
{
    auto z = (std::uint64_t) (i * 2 + ch) * UINT64_C (0x9E3779B97F4A7C15) + UINT64_C (0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * UINT64_C (0xBF58476D1CE4E5B9);
    z = (z ^ (z >> 27)) * UINT64_C (0x94D049BB133111EB);
    z ^= z >> 31;
    return (float) ((double) (z >> 11) / 4503599627370496.0 - 1.0);
}
} // namespace kdvtest
