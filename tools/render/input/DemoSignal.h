#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <vector>

namespace render
{

/** The built-in demo: a deterministic 30 s stereo mix at 48 kHz of drums (kick, snare,
    hi-hat), a bass line and a voice-like formant tone, in four sections that alternate
    between quiet and loud, about 20 dB apart in RMS level:

        0 - 7.5 s   quiet   voice, bass, drums
      7.5 - 15 s    loud    voice, bass, drums
       15 - 22.5 s  quiet   voice and bass only
     22.5 - 30 s    loud    voice, bass, drums

    Every sample is a pure function of its index, so the demo reads like a file: any range,
    in any order, always the same values. */
class DemoReader : public juce::AudioFormatReader
{
public:
    static constexpr double rate = 48000.0;
    static constexpr double seconds = 30.0;
    static constexpr double sectionSeconds = 7.5;
    static constexpr float quietSectionDb = -20.0f;

    DemoReader();

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Gain of the section at time t, in dB (0 for the loud ones), before the short ramps
        between sections. */
    static float sectionGainDb (double t) noexcept;

private:
    static constexpr int maxHarmonics = 24;

    struct Syllable
    {
        double start = 0, length = 0, f0 = 0;
        int numHarmonics = 0;
        std::array<float, maxHarmonics> amplitude {};
    };

    void renderFrame (juce::int64 n, float& left, float& right) const noexcept;
    float voice (double t) const noexcept;

    std::vector<Syllable> syllables;
};

/** One second of the demo's first loud section, for an editor picture taken without a render. */
juce::AudioBuffer<float> demoExcerpt();

} // namespace render
