#pragma once

#include <vector>

namespace dyn
{

// Two-channel integer delay line; both channels share one write position.
class Delay
{
public:
    // Allocates: both lines become length + 1 zeros, write position 0.
    void setLength (int samples);

    // Delays 1 or 2 channels in place by `length` samples.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // Zeroes both lines and the write position without allocating.
    void clear() noexcept;

    int length = 0;
    int writePos = 0;
    std::vector<float> lines[2];
};

} // namespace dyn
