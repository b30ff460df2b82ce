// The detector's stretch kernel eight lanes wide: this file alone is built with -mavx, and
// TruePeakDetector calls it only on a CPU that has AVX.

#include "loudness/TruePeakDetectorKernels.h"

#include "loudness/StretchPeaksKernel.h"

namespace render::detail
{
void raiseByInterpolatedPointsAvx (const std::vector<InterpolationPhase>& phases, const float* x, int taps, int count,
                                   float* largest) noexcept
{
    raiseByInterpolatedPoints<detectorStretch> (phases, x, taps, count, largest);
}
} // namespace render::detail
