// The detector's stretch kernel sixteen lanes wide: this file alone is built with -mavx512f
// and -ffp-contract=off (AVX-512 has fused multiply-adds; no multiply and add may be fused,
// so it gives the baseline's bits), and TruePeakDetector calls it only on a CPU with AVX-512F.

#include "loudness/TruePeakDetectorKernels.h"

#include "loudness/StretchPeaksKernel.h"

namespace render::detail
{
void raiseByInterpolatedPointsAvx512 (const std::vector<InterpolationPhase>& phases, const float* x, int taps, int count,
                                      float* largest) noexcept
{
    raiseByInterpolatedPoints<detectorStretch> (phases, x, taps, count, largest);
}
} // namespace render::detail
