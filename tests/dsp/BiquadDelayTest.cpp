/*
 * Checks the second-order filter and the delay line sample by sample, mostly for exact equality.
 * The filter is judged through its coefficients, whose response is worked out directly, and
 * through the state it keeps per channel. The delay is fed noise in blocks of many sizes and
 * compared with the input shifted by its length, so a slip when its history moves back to the
 * front shows up as a wrong sample. Several checks read the objects' fields, so a change to their
 * internal layout has to be carried over here.
 */
#include "dsp/Biquad.h"
#include "dsp/Delay.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{

// Evaluates the transfer function on the unit circle. The feedback terms are added in the
// denominator and its leading coefficient is taken as 1, so f must store normalised a1 and a2 with
// that sign.
double magnitudeAt (const dyn::Biquad& f, double hz, double sampleRate)
{
    const auto z = std::polar (1.0, -2.0 * 3.14159265358979323846 * hz / sampleRate); // z^-1
    const auto num = f.b0 + f.b1 * z + f.b2 * z * z;
    const auto den = 1.0 + f.a1 * z + f.a2 * z * z;
    return std::abs (num / den);
}

} // namespace

TEST (Biquad, DefaultPassesSignalUnchanged)
{
    dyn::Biquad f;

    for (double x : { 0.5, -1.25, 3.0e-7 })
        EXPECT_EQ (f.process (1, x), x);
}

TEST (Biquad, ButterworthHighPassAndCutoffLimits)
{
    // designedAs is the cutoff expected after limiting: 2 Hz is raised to 5 Hz, and 30000 Hz at 48
    // kHz comes down to 0.45 x 48000 = 21600 Hz.
    struct Case { double sampleRate, cutoff, designedAs; };

    // Cutoffs are limited to 5 Hz ... 0.45 x the sample rate.
    for (const auto c : { Case { 48000.0, 1000.0, 1000.0 }, Case { 44100.0, 10.0, 10.0 },
                          Case { 48000.0, 2.0, 5.0 }, Case { 48000.0, 30000.0, 21600.0 } })
    {
        dyn::Biquad f;
        f.setHighPass (c.sampleRate, c.cutoff);

        // A Butterworth filter has a gain of 1/sqrt(2) at its cutoff, and 20 log10(0.7071) is
        // -3.0103 dB. Measuring at designedAs makes a missing limit fail here.
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (f, c.designedAs, c.sampleRate)), -3.0103, 1e-3) << c.cutoff;
        EXPECT_NEAR (f.b0 + f.b1 + f.b2, 0.0, 1e-15) << "no DC through a high-pass";
        // At half the sample rate z^-1 is -1, the far end of the pass band, where the gain has to
        // be 1.
        EXPECT_NEAR (magnitudeAt (f, c.sampleRate / 2.0, c.sampleRate), 1.0, 1e-9);
        EXPECT_EQ (f.b2, f.b0);
    }
}

TEST (Biquad, ChannelsKeepSeparateStateAndResetClearsIt)
{
    dyn::Biquad f;
    f.setHighPass (48000.0, 100.0);

    const double y0 = f.process (0, 1.0);
    // Moves channel 0's state on, so that a state shared between the channels would change channel
    // 1's first output.
    f.process (0, 0.3);
    EXPECT_EQ (f.process (1, 1.0), y0) << "channel 1 must not see channel 0's history";

    f.reset();
    EXPECT_EQ (f.s1[0], 0.0);
    EXPECT_EQ (f.s2[1], 0.0);
    EXPECT_EQ (f.process (0, 1.0), y0);
}

TEST (Delay, DelaysBothChannelsByLengthAcrossBlocks)
{
    struct Case { int length, blockSize; };

    // Blocks shorter and longer than the line; enough of them for the history to move back to
    // the front many times; blocks longer than the room behind the history.
    constexpr int room = dyn::Delay::room;

    // A length of 0 must pass the signal straight through, and the last case has a block that
    // cannot fit behind the history in one piece.
    for (const auto c : { Case { 0, 5 }, Case { 1, 1 }, Case { 5, 3 }, Case { 5, 64 }, Case { 64, 100 }, Case { 64, 64 },
                          Case { 61, 16 }, Case { 61, 700 }, Case { 61, room }, Case { 3, 2 * room + 5 } })
    for (const bool inPlace : { true, false })
    {
        dyn::Delay d;
        d.setLength (c.length);

        // The 7 extra samples make the run end on a partial block in cases such as a block size of
        // room.
        const int total = 5 * room + 7;
        auto left = dsptest::noise (total, 1.0f, 1);
        auto right = dsptest::noise (total, 1.0f, 2);
        const auto inL = left, inR = right;

        for (int start = 0; start < total; start += c.blockSize)
        {
            const int n = std::min (c.blockSize, total - start);
            float* chans[] = { left.data() + start, right.data() + start };

            if (inPlace)
            {
                d.process (chans, 2, n);
            }
            else
            {
                // From other memory, which is left alone.
                std::vector<float> fromL (chans[0], chans[0] + n), fromR (chans[1], chans[1] + n);
                // The sources are copied before the output overwrites the same stretch of left and
                // right, so both modes see the same undelayed input.
                const auto keptL = fromL, keptR = fromR;
                const float* from[] = { fromL.data(), fromR.data() };
                d.process (from, chans, 2, n);
                ASSERT_EQ (fromL, keptL);
                ASSERT_EQ (fromR, keptR);
            }
        }

        for (int i = 0; i < total; ++i)
        {
            // The line starts silent, so the first c.length outputs are zeros; after that output i
            // is input i - c.length.
            const float expectL = i < c.length ? 0.0f : inL[static_cast<size_t> (i - c.length)];
            const float expectR = i < c.length ? 0.0f : inR[static_cast<size_t> (i - c.length)];
            ASSERT_EQ (dsptest::bits (left[static_cast<size_t> (i)]), dsptest::bits (expectL)) << c.length << "/" << c.blockSize << (inPlace ? " in place" : "") << " @" << i;
            ASSERT_EQ (dsptest::bits (right[static_cast<size_t> (i)]), dsptest::bits (expectR)) << c.length << "/" << c.blockSize << (inPlace ? " in place" : "") << " @" << i;
        }
    }
}

TEST (Delay, NegativeLengthIsZeroAndClearForgetsHistoryWithoutResizing)
{
    dyn::Delay d;
    d.setLength (-3);
    EXPECT_EQ (d.length, 0);
    // The buffer holds the history plus room, so a length of 0 leaves exactly room samples.
    EXPECT_EQ (d.lines[0].size(), static_cast<size_t> (dyn::Delay::room));

    d.setLength (4);
    std::vector<float> x { 1, 2, 3, 4, 5, 6 };
    float* chans[] = { x.data() };
    d.process (chans, 1, 6);
    // The start of the history has moved on by the 6 samples processed, with no move back to the
    // front yet.
    EXPECT_EQ (d.start, 6);

    // The address is kept to show that clear() zeroes the existing memory instead of allocating
    // anew.
    const auto* memory = d.lines[0].data();
    d.clear();
    EXPECT_EQ (d.lines[0].data(), memory);
    EXPECT_EQ (d.start, 0);

    std::vector<float> y { 7, 7, 7, 7, 7 };
    float* chans2[] = { y.data() };
    d.process (chans2, 1, 5);
    // Four zeros, then the first 7. Had the old history survived, the first four would be 3, 4, 5,
    // 6.
    EXPECT_EQ (y, (std::vector<float> { 0, 0, 0, 0, 7 }));
}

TEST (Delay, FeedingWithoutOutputKeepsTheHistoryForTheNextBlocks)
{
    // Blocks whose delayed copy is not wanted still go into the line, short ones and ones
    // that make the history move back to the front.
    for (const int block : { 16, dyn::Delay::room - 3 })
    {
        dyn::Delay d;
        d.setLength (61);

        const auto input = dsptest::noise (4 * dyn::Delay::room, 1.0f, 3);
        auto samples = input;
        // The last 100 samples are held back to be the first ones whose delayed output is asked
        // for.
        const int fed = static_cast<int> (input.size()) - 100;

        for (int start = 0; start < fed; start += block)
        {
            const float* from[] = { samples.data() + start };
            d.process (from, nullptr, 1, std::min (block, fed - start));
        }

        EXPECT_EQ (samples, input); // only read

        float* rest[] = { samples.data() + fed };
        d.process (rest, 1, 100);

        // Outputs 0 to 60 come from samples fed without output, the other 39 from this last block
        // itself. They are compared with input because samples has been overwritten in place.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (dsptest::bits (samples[static_cast<size_t> (fed + i)]),
                       dsptest::bits (input[static_cast<size_t> (fed + i - 61)])) << block << " @" << i;
    }
}
