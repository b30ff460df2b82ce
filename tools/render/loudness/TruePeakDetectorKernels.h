#pragma once

#include "loudness/MeterInterpolation.h"

#include <vector>

namespace render::detail
{
constexpr int detectorStretch = 32; // frames the detector tests and interpolates together

/** The detector's stretch kernel, built for AVX (without FMA); callable only where
    avxKernelAvailable(). Gives the same bits as the baseline build of the same kernel. */
void raiseByInterpolatedPointsAvx (const std::vector<InterpolationPhase>& phases, const float* x, int taps, int count,
                                   float* largest) noexcept;

/** The same, built for AVX-512F (fused multiply-adds off); callable only where
    avx512KernelAvailable(). */
void raiseByInterpolatedPointsAvx512 (const std::vector<InterpolationPhase>& phases, const float* x, int taps, int count,
                                      float* largest) noexcept;

/** Whether this build has the AVX kernel and this CPU can run it. */
bool avxKernelAvailable() noexcept;
/** Whether this build has the AVX-512 kernel and this CPU can run it. */
bool avx512KernelAvailable() noexcept;
} // namespace render::detail
