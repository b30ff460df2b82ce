/*
 * Feeds one side of a render to libebur128 and to the true peak meter, and turns what they gather
 * into figures. The observer calls let only the chosen side through, add() passes each stretch to
 * both meters, and the getters read what has built up so far. The libebur128 state is created in
 * the constructor and freed in the destructor.
 */
#include "Loudness.h"

#include "RenderError.h"
#include "RunStats.h"

#include <ebur128.h>

#include <cmath>

namespace render
{

LoudnessMeter::LoudnessMeter (Side s, int numChannels, double sampleRate) : side (s), truePeak (numChannels)
{
    state = ebur128_init ((unsigned int) numChannels, (unsigned long) std::lround (sampleRate),
                          EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);

    if (state == nullptr)
        failInput ("cannot measure the loudness of " + std::to_string (numChannels) + " channels at "
                   + std::to_string (std::lround (sampleRate)) + " Hz");
}

LoudnessMeter::~LoudnessMeter()
{
    ebur128_destroy (&state);
}

void LoudnessMeter::inputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    if (side == Side::input)
        add (audio, start, numFrames);
}

void LoudnessMeter::outputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    if (side == Side::output)
        add (audio, start, numFrames);
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    // libebur128 takes interleaved frames.
    const int numChannels = audio.getNumChannels();
    interleaved.resize ((size_t) numFrames * (size_t) numChannels);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = audio.getReadPointer (ch, start);
        // Channel ch starts at slot ch and steps by the channel count: in stereo, frame 3 of
        // channel 1 lands at 1 + 3 * 2 = 7.
        float* y = interleaved.data() + ch;

        // A non-finite sample would poison the filters for good; the processor silences them too.
        for (int i = 0; i < numFrames; ++i, y += numChannels)
            *y = std::isfinite (x[i]) ? x[i] : 0.0f;
    }

    // libebur128 reads numFrames times the channel count given to the constructor, so the audio
    // must have that same count.
    ebur128_add_frames_float (state, interleaved.data(), (size_t) numFrames);
    truePeak.add (audio, start, numFrames);
}

double LoudnessMeter::integratedLufs() const
{
    double lufs = -HUGE_VAL;
    return ebur128_loudness_global (state, &lufs) == EBUR128_SUCCESS ? lufs : -HUGE_VAL;
}

double LoudnessMeter::rangeLu() const
{
    double lu = 0.0;
    return ebur128_loudness_range (state, &lu) == EBUR128_SUCCESS && std::isfinite (lu) ? lu : 0.0;
}

double LoudnessMeter::truePeakDbtp() const
{
    return toDb (truePeak.peak());
}

} // namespace render
