// A stereo meter's sample peak and RMS, which it gathers beside the K-weighting filter, are
// those of the plain per-channel loop it replaced (LoudnessMeter's mono path), to the bit:
// chunks of every length modulo 4, from offsets into the buffer, at 44.1 kHz (whose 100 ms
// steps are not whole fours of frames), with non-finite samples and peaks over full scale.

#include "HashNoise.h"
#include "loudness/Decibels.h"
#include "measure/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
TEST (SampleLevels, StereoMeterReadsAsThePlainLoopToTheBit)
{
    render::LoudnessMeter meter (render::LoudnessMeter::Side::input, 2, 44100.0);
    const int chunks[] { 4410, 1, 2, 3, 4801, 333, 7, 10007 };
    constexpr int offset = 3;
    juce::AudioBuffer<float> audio (2, offset + 10007);

    float peak = 0.0f;
    double squares = 0.0;
    juce::int64 counted = 0;

    for (int start = 0, k = 0; start < 44100 * 6; start += chunks[k++ % (int) std::size (chunks)])
    {
        const int n = chunks[k % (int) std::size (chunks)];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const int at = start + i;
                float x = kdvtest::noise (ch, at) * (at < 44100 ? 1.2f : 0.3f);
                if (at % 4999 == 2) x = std::numeric_limits<float>::quiet_NaN();
                if (at % 7001 == 1) x = -std::numeric_limits<float>::infinity();
                audio.setSample (ch, offset + i, x);
            }

        meter.inputAudio (start, audio, offset, n);

        // The loop as it stood: per chunk and channel, four lanes, then the rest in the first.
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = audio.getReadPointer (ch, offset);
            double sums[4] {};
            for (int i = 0; i < n; ++i)
            {
                const float v = std::isfinite (x[i]) ? x[i] : 0.0f;
                peak = std::max (peak, std::abs (v));
                sums[i < (n & ~3) ? i % 4 : 0] += (double) v * (double) v;
            }
            squares += (sums[0] + sums[1]) + (sums[2] + sums[3]);
            counted += n;
        }
    }

    EXPECT_EQ (meter.peakDbfs(), render::toDb (peak));
    EXPECT_GT (meter.peakDbfs(), 1.0f) << "the peak over full scale was missed";
    EXPECT_EQ (meter.rmsDbfs(), render::toDb (std::sqrt (squares / (double) counted)));
}
} // namespace
