#pragma once

// libebur128's figures of an audio file as it is on disk, read through JUCE's readers: the
// reference the tests hold kdv-render's figures of written files to.

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kdvtest
{
struct Reference
{
    double integratedLufs = 0, rangeLu = 0, truePeakDbtp = -1000, samplePeakDbfs = -1000;
};

/** libebur128's figures of a file as it is on disk. */
inline Reference libebur128Figures (const juce::File& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    formats.registerFormat (new juce::FlacAudioFormat(), false); // not among the shared code's basic formats
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
    Reference r;
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << f.getFullPathName();
        return r;
    }

    const auto channels = (int) reader->numChannels;
    auto* state = ebur128_init ((unsigned) channels, (unsigned long) reader->sampleRate,
                                EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
    juce::AudioBuffer<float> block (channels, 4800);
    std::vector<float> interleaved;

    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += block.getNumSamples())
    {
        const auto n = (int) std::min<juce::int64> (block.getNumSamples(), reader->lengthInSamples - pos);
        reader->read (&block, 0, n, pos, true, true);
        interleaved.resize ((size_t) (n * channels));
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                interleaved[(size_t) (i * channels + ch)] = block.getSample (ch, i);
        ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
    }

    ebur128_loudness_global (state, &r.integratedLufs);
    ebur128_loudness_range (state, &r.rangeLu);
    for (unsigned ch = 0; ch < (unsigned) channels; ++ch)
    {
        double truePeak = 0, samplePeak = 0;
        ebur128_true_peak (state, ch, &truePeak);
        ebur128_sample_peak (state, ch, &samplePeak);
        r.truePeakDbtp = std::max (r.truePeakDbtp, 20.0 * std::log10 (truePeak));
        r.samplePeakDbfs = std::max (r.samplePeakDbfs, 20.0 * std::log10 (samplePeak));
    }
    ebur128_destroy (&state);
    return r;
}
} // namespace kdvtest
