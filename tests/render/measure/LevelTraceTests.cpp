// The plot's trace when the finished output comes at another rate than the input (resampled):
// its frames still land in the bins of their time.

#include "measure/LevelTrace.h"

#include <gtest/gtest.h>

namespace
{
// One second at 48 kHz in 100 bins; the output, after outputRestarts (rate), is one second at
// `rate`, loud in its first half and quiet in its second.
void traceOneSecondAt (double rate)
{
    render::LevelTrace trace (48000, 48000.0, 100);
    trace.outputRestarts (rate);

    const int frames = (int) rate;
    juce::AudioBuffer<float> output (1, frames);
    for (int i = 0; i < frames; ++i)
        output.setSample (0, i, i < frames / 2 ? 0.5f : 0.25f);

    // In uneven pieces, as the writer hands them over.
    for (int start = 0; start < frames; start += 1237)
        trace.outputAudio (start, output, start, std::min (1237, frames - start));

    ASSERT_EQ (trace.numBins(), 100);
    for (int b = 0; b < trace.numBins(); ++b)
    {
        SCOPED_TRACE (b);
        EXPECT_GT (trace.bin (b).outputCount, 0);
        EXPECT_EQ (trace.bin (b).outputPeak, b < 50 ? 0.5f : 0.25f);
    }
}

TEST (LevelTraceTest, OutputAtALowerRateFillsTheBinsOfItsTime)  { traceOneSecondAt (22050.0); }
TEST (LevelTraceTest, OutputAtAHigherRateFillsTheBinsOfItsTime) { traceOneSecondAt (96000.0); }
} // namespace
