// Built with -mavx2 and no FMA: see TruePeakMeterLoops.h.

#include "loudness/TruePeakMeterLoops.h"

namespace render::detail
{

float truePeakChannelAvx2 (const std::vector<InterpolationPhase>& interpolation, int past, float bound, bool passOver,
                           float truePeak, float* history, float* scratch, const float* in, int numFrames)
{
    return truepeak::addChannel (interpolation, past, bound, passOver, truePeak, history, scratch, in, numFrames);
}

} // namespace render::detail
