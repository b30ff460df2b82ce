#include "input/DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace render
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double beat = 0.5;      // 120 BPM
    constexpr double bar = 4 * beat;

    // Scales the loud sections to peak a little below full scale.
    constexpr float masterGain = 0.54f;

    // White noise as a pure function of the sample index (a 64-bit integer mix), in [-1, 1).
    float noise (std::uint64_t n) noexcept
    {
        n ^= n >> 33;
        n *= 0xff51afd7ed558ccdULL;
        n ^= n >> 33;
        n *= 0xc4ceb9fe1a85ec53ULL;
        n ^= n >> 33;
        return (float) ((double) (n >> 11) * (2.0 / 9007199254740992.0) - 1.0);
    }

    float kick (double t) noexcept
    {
        const double tau = std::fmod (t, beat);
        // Pitch falls from 150 Hz to 50 Hz; the phase is the integral of that sweep.
        const double sweep = 0.03;
        const double phase = twoPi * (50.0 * tau + 100.0 * sweep * (1.0 - std::exp (-tau / sweep)));
        const double attack = std::min (1.0, tau / 0.001);
        return (float) (0.95 * attack * std::exp (-tau / 0.22) * std::sin (phase));
    }

    float snare (double t, std::uint64_t n) noexcept
    {
        if (t < beat)
            return 0.0f;

        const double tau = std::fmod (t - beat, 2 * beat); // beats 2 and 4
        const double attack = std::min (1.0, tau / 0.0007);
        const double body = 0.35 * std::exp (-tau / 0.045) * std::sin (twoPi * 185.0 * tau);
        const double rattle = 0.45 * std::exp (-tau / 0.09) * (double) noise (n);
        return (float) (attack * (body + rattle));
    }

    float hat (double t, std::uint64_t n, std::uint64_t seed) noexcept
    {
        const double tau = std::fmod (t, beat / 2);
        // A first difference of white noise tilts it towards the top octaves.
        const double bright = (double) (noise (n + seed) - noise (n + seed - 1));
        return (float) (0.09 * std::exp (-tau / 0.025) * bright);
    }

    float bass (double t) noexcept
    {
        static constexpr double roots[] = { 55.0, 43.65, 65.41, 49.0 }; // A1 F1 C2 G1
        static constexpr double octave[] = { 1, 1, 2, 1, 1, 1, 2, 1 };

        const double eighth = beat / 2;
        const auto index = (int) std::floor (t / eighth);
        const double tau = t - index * eighth;
        const double f = roots[(index / 8) % 4] * octave[index % 8];

        const double gate = std::min ({ 1.0, tau / 0.004, (eighth - tau) / 0.008 });
        const double env = gate * std::exp (-tau / 0.2);

        // A soft saw: eight harmonics at k^-1.4 (a little duller than a saw's 1/k), summed by
        // the sine recurrence so only one sine and one cosine are evaluated.
        static constexpr double weight[] = { 1.0, 0.378929, 0.214798, 0.143587, 0.105061, 0.081393, 0.065594, 0.054409 };
        const double phi = twoPi * f * tau;
        const double c2 = 2.0 * std::cos (phi);
        double sPrev = 0.0, s = std::sin (phi), sum = 0.0;

        for (const double w : weight)
        {
            sum += w * s;
            const double next = c2 * s - sPrev;
            sPrev = s;
            s = next;
        }

        return (float) (0.32 * env * sum);
    }

    struct Formant { double f, bandwidth, gain; };

    // Rough formants of five vowels: a, e, i, o, u.
    constexpr Formant vowels[5][3] = {
        { { 730, 90, 1.0 }, { 1090, 110, 0.5 }, { 2440, 160, 0.25 } },
        { { 530, 80, 1.0 }, { 1840, 120, 0.45 }, { 2480, 160, 0.3 } },
        { { 270, 60, 1.0 }, { 2290, 130, 0.35 }, { 3010, 180, 0.3 } },
        { { 570, 80, 1.0 }, { 840, 100, 0.6 }, { 2410, 160, 0.2 } },
        { { 300, 60, 1.0 }, { 870, 100, 0.4 }, { 2240, 160, 0.15 } },
    };
}

DemoReader::DemoReader() : AudioFormatReader (nullptr, "Demo")
{
    sampleRate = rate;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    numChannels = 2;
    lengthInSamples = (juce::int64) (rate * seconds);

    // Phrases of six sung syllables and a breath, on a melody that wanders around A minor.
    static constexpr double lengths[] = { 0.3, 0.3, 0.45, 0.3, 0.3, 0.8 };
    static constexpr double melody[] = { 220.0, 246.9, 261.6, 293.7, 261.6, 220.0,
                                         196.0, 220.0, 261.6, 329.6, 293.7, 261.6,
                                         246.9, 261.6, 293.7, 349.2, 329.6, 293.7 };
    double start = 0.25;
    int note = 0;

    while (start < seconds)
    {
        for (int i = 0; i < 6 && start < seconds; ++i, ++note)
        {
            Syllable s;
            s.start = start;
            s.length = lengths[i];
            s.f0 = melody[note % 18];
            s.numHarmonics = std::min (maxHarmonics, (int) (4000.0 / s.f0));

            const auto& vowel = vowels[note % 5];
            float total = 0.0f;

            for (int k = 1; k <= s.numHarmonics; ++k)
            {
                double a = 0.04; // breath between the formants
                for (const auto& formant : vowel)
                {
                    const double x = (k * s.f0 - formant.f) / (formant.bandwidth / 2);
                    a += formant.gain / std::sqrt (1.0 + x * x);
                }
                s.amplitude[(size_t) k - 1] = (float) (a / k);
                total += s.amplitude[(size_t) k - 1];
            }

            for (auto& a : s.amplitude)
                a /= total;

            syllables.push_back (s);
            start += s.length + 0.05;
        }

        start += 0.7;
    }
}

float DemoReader::sectionGainDb (double t) noexcept
{
    // The drumless third section sits 5 dB higher so that its level, too, is about 20 dB
    // below the loud sections.
    switch ((int) std::floor (t / sectionSeconds))
    {
        case 0:  return quietSectionDb;
        case 2:  return quietSectionDb + 5.0f;
        default: return 0.0f;
    }
}

float DemoReader::voice (double t) const noexcept
{
    const auto next = std::upper_bound (syllables.begin(), syllables.end(), t,
                                        [] (double time, const Syllable& s) { return time < s.start; });
    if (next == syllables.begin())
        return 0.0f;

    const auto& s = *(next - 1);
    const double tau = t - s.start;

    if (tau >= s.length)
        return 0.0f;

    const double env = std::min ({ 1.0, tau / 0.03, (s.length - tau) / 0.06 });

    // 5.5 Hz vibrato of 1.2 %: the phase is the integral of f0 (1 + d sin (2 pi v tau)).
    const double v = 5.5, d = 0.012;
    const double phi = twoPi * s.f0 * (tau + d * (1.0 - std::cos (twoPi * v * tau)) / (twoPi * v));
    const double c2 = 2.0 * std::cos (phi);
    double sPrev = 0.0, sk = std::sin (phi), sum = 0.0;

    for (int k = 0; k < s.numHarmonics; ++k)
    {
        sum += (double) s.amplitude[(size_t) k] * sk;
        const double nextS = c2 * sk - sPrev;
        sPrev = sk;
        sk = nextS;
    }

    return (float) (0.55 * env * sum);
}

void DemoReader::renderFrame (juce::int64 n, float& left, float& right) const noexcept
{
    const double t = (double) n / rate;
    const auto index = (std::uint64_t) n;

    // Section gain with 20 ms ramps at the changes; a short fade at each end of the demo.
    const double ramp = 0.02;
    const double intoSection = std::fmod (t, sectionSeconds);
    double gainDb = sectionGainDb (t);

    if (intoSection < ramp && t >= sectionSeconds)
    {
        const double before = sectionGainDb (t - ramp);
        gainDb = before + (gainDb - before) * intoSection / ramp;
    }

    const double fade = std::min ({ 1.0, t / 0.01, (seconds - t) / 0.5 });
    const auto gain = (float) (std::max (0.0, fade) * std::pow (10.0, gainDb / 20.0)) * masterGain;

    const bool drums = ! (t >= 2 * sectionSeconds && t < 3 * sectionSeconds);
    const float k = drums ? kick (t) : 0.0f;
    const float sn = drums ? snare (t, index) : 0.0f;
    const float hl = drums ? hat (t, index, 0x1234567ULL) : 0.0f;
    const float hr = drums ? hat (t, index, 0x89abcdefULL) : 0.0f;
    const float b = bass (t);
    const float vo = voice (t);

    left  = gain * (k + 0.55f * sn + 0.7f * hl + b + 0.52f * vo);
    right = gain * (k + 0.45f * sn + 1.0f * hr + b + 0.48f * vo);
}

bool DemoReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples)
{
    // This reader holds float data, so JUCE hands over float buffers typed as int.
    float* out[2] = { numDestChannels > 0 ? reinterpret_cast<float*> (destChannels[0]) : nullptr,
                      numDestChannels > 1 ? reinterpret_cast<float*> (destChannels[1]) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto n = startSampleInFile + i;
        float left = 0.0f, right = 0.0f;

        if (n >= 0 && n < lengthInSamples)
            renderFrame (n, left, right);

        if (out[0] != nullptr) out[0][startOffsetInDestBuffer + i] = left;
        if (out[1] != nullptr) out[1][startOffsetInDestBuffer + i] = right;
    }

    return true;
}

juce::AudioBuffer<float> demoExcerpt()
{
    DemoReader demo;
    const int frames = (int) DemoReader::rate;
    juce::AudioBuffer<float> audio (2, frames);
    // One second into the first loud section.
    demo.read (&audio, 0, frames, (juce::int64) ((DemoReader::sectionSeconds + 1.0) * DemoReader::rate), true, true);
    return audio;
}

} // namespace render
