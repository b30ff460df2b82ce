#pragma once

// libebur128, the loudness library's reference, fed planar float channels as the library's
// tests hold their audio.

#include <ebur128.h>

#include <memory>
#include <vector>

namespace kdvtest
{
using Planar = std::vector<std::vector<float>>;

struct Ebur128Deleter
{
    void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
};
using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Deleter>;

/** A libebur128 state in `mode` that has taken in all of `x`. */
inline Ebur128 ebur128Of (const Planar& x, double sampleRate, int mode)
{
    const auto channels = (unsigned) x.size();
    const size_t frames = x[0].size();
    Ebur128 state (ebur128_init (channels, (unsigned long) sampleRate, mode));
    std::vector<float> interleaved (frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned ch = 0; ch < channels; ++ch)
            interleaved[i * channels + ch] = x[ch][i];
    ebur128_add_frames_float (state.get(), interleaved.data(), frames);
    return state;
}
} // namespace kdvtest
