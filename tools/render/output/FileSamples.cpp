#include "output/FileSamples.h"

#include <cmath>
#include <limits>

namespace render
{

FileSamples::FileSamples (int numChannels, int maxFrames, int bitsPerSample)
    : bits (bitsPerSample),
      channels (bitsPerSample > 0 ? (size_t) numChannels : 0, std::vector<int> ((size_t) maxFrames))
{
    for (auto& c : channels)
        pointers.push_back (c.data());
    pointers.push_back (nullptr);
}

void FileSamples::convert (juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        float* x = audio.getWritePointer (ch, start);

        for (int i = 0; i < numFrames; ++i)
            if (std::isfinite (x[i]) && std::abs (x[i]) > 1.0f)
                ++over;

        if (bits == 0)
            continue;

        // As juce::AudioFormatWriter turns floats into 32-bit integers, and the WAV writer
        // keeps their top `bits` bits. Non-finite samples (the processor silences them) become 0.
        int* out = channels[(size_t) ch].data();
        const int shift = 32 - bits;
        const float step = std::ldexp (1.0f, 1 - bits);

        for (int i = 0; i < numFrames; ++i)
        {
            const double v = x[i];
            int full = 0;

            if (v <= -1.0)            full = std::numeric_limits<int>::min();
            else if (v >= 1.0)        full = std::numeric_limits<int>::max();
            else if (! std::isnan (v)) full = juce::roundToInt (std::numeric_limits<int>::max() * v);

            const int held = full >> shift;
            out[i] = full;
            x[i] = (float) held * step;
        }
    }
}

} // namespace render
