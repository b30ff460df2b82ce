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

/** Whether this build has the AVX kernel and this CPU can run it. */
bool avxKernelAvailable() noexcept;
} // namespace render::detail
