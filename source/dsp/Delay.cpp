#include "dsp/Delay.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace dyn
{

namespace
{

// The block goes in behind the history, then the first n samples of the line come out; the
// line never overlaps the audio, which may be in place (in == out: all of it is read first).
// Plain loops: short blocks are not worth a library call.
void passThrough (float* __restrict line, int length, const float* in, float* out, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        line[length + j] = in[j];

    if (out != nullptr)
        for (int j = 0; j < n; ++j)
            out[j] = line[j];
}

} // namespace

void Delay::setLength (int samples)
{
    length = std::max (0, samples);

    for (auto& line : lines)
        line.assign (static_cast<std::size_t> (length + room), 0.0f);

    start = 0;
}

void Delay::process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
{
    const int nc = std::min (numChannels, 2);

    if (nc <= 0 || numSamples <= 0)
        return;

    // Never sized: behave as a zero-length line (the samples pass unchanged).
    if (length == 0 || lines[0].empty())
    {
        for (int ch = 0; ch < nc; ++ch)
            if (out != nullptr && in[ch] != out[ch])
                std::memmove (out[ch], in[ch], static_cast<std::size_t> (numSamples) * sizeof (float));
        return;
    }

    const auto bytes = [] (int n) { return static_cast<std::size_t> (n) * sizeof (float); };

    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, room);

        if (start + length + n > length + room)
        {
            for (int ch = 0; ch < nc; ++ch)
                std::memmove (lines[ch].data(), lines[ch].data() + start, bytes (length));

            start = 0;
        }

        for (int ch = 0; ch < nc; ++ch)
        {
            passThrough (lines[ch].data() + start, length, in[ch] + done, out != nullptr ? out[ch] + done : nullptr, n);
        }

        start += n;
        done += n;
    }
}

void Delay::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);

    start = 0;
}

} // namespace dyn
