#pragma once

#include "loudness/MeterInterpolation.h"

#include <vector>

namespace render::detail
{
constexpr int detectorStretch = 32; // frames the detector tests and interpolates together

/** The detector's stretch kernel, built for AVX (without FMA); callable only where
    avxKernelsAvailable(). Gives the same bits as the baseline build of the same kernel. */
void raiseByInterpolatedPointsAvx (const std::vector<InterpolationPhase>& phases, const float* x, int taps, int count,
                                   float* largest) noexcept;

/** The same, built for AVX-512F (fused multiply-adds off); callable only where
    avx512KernelsAvailable(). */
void raiseByInterpolatedPointsAvx512 (const std::vector<InterpolationPhase>& phases, const float* x, int taps, int count,
                                      float* largest) noexcept;
} // namespace render::detail
