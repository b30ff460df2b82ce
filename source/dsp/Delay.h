#pragma once

#include <vector>

namespace dyn
{

// Two-channel integer delay line; both channels share one read position. Each line is linear:
// the `length` samples of history, then the block's samples behind them, so a block is two
// copies; the history moves back to the front only when the room behind it runs out.
class Delay
{
public:
    // The samples a block may append before the history moves back to the front (longer
    // blocks are taken in pieces of this size).
    static constexpr int room = 1024;

    // Allocates: both lines hold `length` zeros of history, read position 0.
    void setLength (int samples);

    // Delays 1 or 2 channels in place by `length` samples.
    void process (float* const* channels, int numChannels, int numSamples) noexcept
    {
        process (channels, channels, numChannels, numSamples);
    }

    // The same from `in` into `out`, which are the same channels or other memory; with out
    // null, the samples only go into the line (when their delayed copy is not wanted).
    void process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept;

    // Zeroes both lines and the read position without allocating.
    void clear() noexcept;

    int length = 0;
    int start = 0; // where the history begins in each line
    std::vector<float> lines[2];
};

} // namespace dyn
