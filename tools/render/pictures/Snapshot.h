#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace cp { class Processor; }

namespace render
{

/** Writes the editor's picture for the processor's current settings to `file` (PNG, via a
    temporary beside it). The meters are driven by `excerpt` (its first `frames` frames,
    repeated as needed) pushed through the processor as a host would, at the given rate;
    `scale` 1 gives 900 x 470 pixels; a file that appeared under its name is replaced only
    with `overwrite`. Throws an output error. */
void writeSnapshot (cp::Processor& processor, const juce::File& file,
                    const juce::AudioBuffer<float>& excerpt, int frames, double sampleRate, int blockSize, float scale,
                    bool overwrite);

} // namespace render
