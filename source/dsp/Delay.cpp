#include "dsp/Delay.h"

#include <algorithm>
#include <cstddef>

namespace dyn
{

namespace
{

// One run of the ring without wrap-around: each sample is stored at line[j] and replaced by the
// older line[j + 1]. The lines and the audio never overlap, which lets the loop vectorise.
void shiftThrough (float* __restrict line, float* __restrict samples, int n) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const float x = samples[j];
        samples[j] = line[j + 1];
        line[j] = x;
    }
}

} // namespace

void Delay::setLength (int samples)
{
    length = std::max (0, samples);

    for (auto& line : lines)
        line.assign (static_cast<std::size_t> (length) + 1, 0.0f);

    writePos = 0;
}

void Delay::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int nc = std::min (numChannels, 2);

    // Never sized: behave as a zero-length line (the samples pass unchanged).
    if (length == 0 || lines[0].empty() || nc <= 0 || numSamples <= 0)
        return;

    const int size = length + 1;
    int pos = writePos;

    for (int ch = 0; ch < nc; ++ch)
    {
        float* line = lines[ch].data();
        float* samples = channels[ch];
        pos = writePos;

        // Runs of samples between wrap-arounds of the ring, each a plain loop.
        for (int i = 0; i < numSamples;)
        {
            const int run = std::min (numSamples - i, size - 1 - pos);

            shiftThrough (line + pos, samples + i, run);

            i += run;
            pos += run;

            if (i < numSamples)
            {
                // pos == size - 1: the next read wraps to the start of the ring.
                line[pos] = samples[i];
                samples[i] = line[0];
                pos = 0;
                ++i;
            }
        }
    }

    writePos = pos;
}

void Delay::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);

    writePos = 0;
}

} // namespace dyn
