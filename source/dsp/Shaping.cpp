#include "dsp/Shaping.h"

namespace dyn::shaping
{

void shapeTape (float* samples, int numSamples, float g) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = tape (samples[i], g);
}

void shapeWarm (float* samples, int numSamples, float g) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = warm (samples[i], g);
}

} // namespace dyn::shaping
