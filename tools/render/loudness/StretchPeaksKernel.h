#pragma once

// The true-peak detector's inner work on one stretch of frames, written once and compiled
// twice: for the build's baseline and, in TruePeakDetectorAvx.cpp, eight lanes wide. Every
// output sums its taps in the same order with separately rounded multiplies and adds (-mavx
// brings no FMA), and maxima are exact in any order, so both give the same bits.
//
// Included by exactly those two files; `static` so each keeps its own compiled copy.

#include "loudness/MeterInterpolation.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace render::detail
{
/** largest[i] (i < count, count at most Stretch) becomes the largest of its value and the
    magnitude of every phase's point at frame i; x[0 .. Stretch + span - 1) are readable. */
template <int Stretch>
static inline void raiseByInterpolatedPoints (const std::vector<InterpolationPhase>& phases, const float* x, int taps,
                                              int count, float* largest) noexcept
{
    // One phase at a time along the whole stretch (past `count` the results go unused), so
    // the loops vectorise.
    for (const auto& phase : phases)
    {
        float y[static_cast<std::size_t> (Stretch)] {};
        for (int j = 0; j < phase.count; ++j)
        {
            const float c = phase.c[(std::size_t) j];
            const float* s = x + (taps - 1 - phase.first - j);
            for (int i = 0; i < Stretch; ++i)
                y[i] += c * s[i];
        }
        for (int i = 0; i < count; ++i)
        {
            const float a = std::abs (y[i]);
            largest[i] = a > largest[i] ? a : largest[i];
        }
    }
}
} // namespace render::detail
