#include "dsp/Oversampler.h"

#include <cmath>

namespace dyn
{

void Oversampler::prepare (int maxBlockSize)
{
    using OS = juce::dsp::Oversampling<float>;

    oversampling = std::make_unique<OS> (2, 2, OS::filterHalfBandFIREquiripple, true, true);
    oversampling->initProcessing (static_cast<size_t> (std::max (1, maxBlockSize)));
    latency = static_cast<int> (std::lroundf (oversampling->getLatencyInSamples()));
}

} // namespace dyn
