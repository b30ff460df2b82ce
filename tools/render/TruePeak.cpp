#include "TruePeak.h"

#include <cmath>

namespace render
{
namespace
{
    // ITU-R BS.1770-4, Annex 2: the four phases of the 4x interpolation filter.
    constexpr float phases[4][12] {
        {  0.0017089843750f,  0.0109863281250f, -0.0196533203125f,  0.0332031250000f, -0.0594482421875f,  0.1373291015625f,
           0.9721679687500f, -0.1022949218750f,  0.0476074218750f, -0.0266113281250f,  0.0148925781250f, -0.0083007812500f },
        { -0.0291748046875f,  0.0292968750000f, -0.0517578125000f,  0.0891113281250f, -0.1665039062500f,  0.4650878906250f,
           0.7797851562500f, -0.2003173828125f,  0.1015625000000f, -0.0582275390625f,  0.0330810546875f, -0.0189208984375f },
        { -0.0189208984375f,  0.0330810546875f, -0.0582275390625f,  0.1015625000000f, -0.2003173828125f,  0.7797851562500f,
           0.4650878906250f, -0.1665039062500f,  0.0891113281250f, -0.0517578125000f,  0.0292968750000f, -0.0291748046875f },
        { -0.0083007812500f,  0.0148925781250f, -0.0266113281250f,  0.0476074218750f, -0.1022949218750f,  0.9721679687500f,
           0.1373291015625f, -0.0594482421875f,  0.0332031250000f, -0.0196533203125f,  0.0109863281250f,  0.0017089843750f },
    };

    // The largest gain any phase can give: the sum of its coefficients' magnitudes.
    float largestGain()
    {
        float largest = 0.0f;
        for (const auto& phase : phases)
        {
            float sum = 0.0f;
            for (const auto c : phase)
                sum += std::abs (c);
            largest = std::max (largest, sum);
        }
        return largest;
    }
}

TruePeakMeter::TruePeakMeter (int numChannels, bool passOverQuietStretches)
    : passOver (passOverQuietStretches), history ((size_t) numChannels)
{
    for (auto& h : history)
        h.fill (0.0f);
}

void TruePeakMeter::add (const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    constexpr int past = taps - 1;
    // A margin over the bound, so float rounding in the filter can never make a passed-over
    // stretch the one that would have set the peak.
    static const float bound = largestGain() * 1.0001f;

    scratch.resize ((size_t) (past + numFrames));

    for (int ch = 0; ch < audio.getNumChannels() && ch < (int) history.size(); ++ch)
    {
        auto& h = history[(size_t) ch];
        const float* in = audio.getReadPointer (ch, start);
        float* x = scratch.data();

        std::copy (h.begin(), h.end(), x);

        // Non-finite samples are silenced, as the processor does.
        for (int i = 0; i < numFrames; ++i)
            x[past + i] = std::isfinite (in[i]) ? in[i] : 0.0f;

        for (int b = 0; b < numFrames; b += block)
        {
            const int n = std::min (block, numFrames - b);

            // Every sample any output of this stretch depends on: the new ones and the `past` before them.
            float largest = 0.0f;
            for (int i = b; i < b + past + n; ++i)
                largest = std::max (largest, std::abs (x[i]));

            // The samples themselves count too (the filter does not pass through them exactly).
            for (int i = past + b; i < past + b + n; ++i)
                truePeak = std::max (truePeak, std::abs (x[i]));

            if (passOver && largest * bound <= truePeak)
                continue;

            interpolate (x + b, n);
        }

        for (int i = 0; i < past; ++i)
            h[(size_t) i] = x[numFrames + i];
    }
}

// x[0 .. taps - 2] are the samples before the n (at most `block`) new ones that follow.
// One phase at a time over the whole stretch, so the loops run along the samples and the
// compiler can vectorise them; each output sums its taps in the same order as a direct form.
void TruePeakMeter::interpolate (const float* x, int numFrames)
{
    float largest[block] {};

    for (const auto& phase : phases)
    {
        float y[block] {};

        for (int k = 0; k < taps; ++k)
        {
            const float c = phase[k];
            const float* s = x + (taps - 1 - k);

            for (int i = 0; i < numFrames; ++i)
                y[i] += c * s[i];
        }

        for (int i = 0; i < numFrames; ++i)
        {
            const float a = std::abs (y[i]);
            largest[i] = a > largest[i] ? a : largest[i];
        }
    }

    float peak = truePeak;
    for (int i = 0; i < numFrames; ++i)
        peak = std::max (peak, largest[i]);

    truePeak = peak;
}

} // namespace render
