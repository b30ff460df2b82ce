/*
 * Holds the colour stage to the rules that let its colours be switched while audio runs: each path
 * comes out with the same latency, clean is a bit-exact delay, and Warm and Tape shape the signal
 * around unity gain for quiet input. Signals go through a prepared stage in blocks, with one
 * colour per block, and are compared with the input shifted by the latency, with stages held on
 * one colour, or with another kernel's output. Some checks look into the stage's delay line, DC
 * filter and work buffer to see that unused channels stay untouched and that a reset keeps its
 * memory.
 */
#include "dsp/ColorStage.h"
#include "dsp/Shaping.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

namespace
{

// These are the values process() takes as its colour; the kernel test relies on them being 0, 1
// and 2 when it computes colours from the block number.
constexpr int clean = 0, warm = 1, tape = 2;
constexpr float driveDb = 4.0f;

// Both channels must have the same length, since run() takes the block bounds from left alone.
struct Stereo
{
    std::vector<float> left, right;
};

// Runs the stage over a whole signal in blocks; colourOf gives each block's colour.
void run (dyn::ColorStage& stage, Stereo& s, int blockSize, const std::function<int (int)>& colourOf, int numChannels = 2)
{
    int block = 0;

    for (size_t start = 0; start < s.left.size(); start += static_cast<size_t> (blockSize), ++block)
    {
        // The last block may be shorter than blockSize. The colour is asked for once per block, so
        // it changes on block boundaries only.
        float* chans[] = { s.left.data() + start, s.right.data() + start };
        stage.process (chans, numChannels, std::min (blockSize, static_cast<int> (s.left.size() - start)), colourOf (block), driveDb);
    }
}

std::function<int (int)> always (int colour)
{
    return [colour] (int) { return colour; };
}

// maxBlockSize is the capacity the stage is prepared for; the tests here never pass a longer
// block.
dyn::ColorStage prepared (double sampleRate, int maxBlockSize)
{
    dyn::ColorStage stage;
    stage.prepare (sampleRate, maxBlockSize);
    return stage;
}

// The difference is taken in double so that float rounding does not add to it. With n of zero or
// less the result is 0.
double maxAbsDiff (const float* a, const float* b, int n)
{
    double m = 0.0;

    for (int i = 0; i < n; ++i)
        m = std::max (m, std::abs (double (a[i]) - double (b[i])));

    return m;
}

} // namespace

TEST (ColorStage, CleanIsTheInputDelayedByTheLatencyBitForBit)
{
    struct Case { double sampleRate; int blockSize; };

    for (const auto c : { Case { 44100.0, 64 }, Case { 48000.0, 17 }, Case { 48000.0, 512 }, Case { 96000.0, 500 } })
    {
        auto stage = prepared (c.sampleRate, 512);
        const int latency = stage.getLatency();
        // With a latency of 0 the comparison below would not show whether the path is delayed at
        // all.
        ASSERT_GT (latency, 0);

        Stereo s { dsptest::noise (6000, 1.5f, 3), dsptest::noise (6000, 0.2f, 4) };
        const Stereo in = s;
        run (stage, s, c.blockSize, always (clean));

        for (size_t i = 0; i < s.left.size(); ++i)
        {
            const bool before = i < size_t (latency);
            ASSERT_EQ (dsptest::bits (s.left[i]), dsptest::bits (before ? 0.0f : in.left[i - size_t (latency)])) << i;
            ASSERT_EQ (dsptest::bits (s.right[i]), dsptest::bits (before ? 0.0f : in.right[i - size_t (latency)])) << i;
        }
    }
}

TEST (ColorStage, QuietSineKeepsItsLevelAndAlignment)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        // At this level the curves are almost straight, so the output must match the input in
        // spite of the 4 dB of drive: a drive left uncompensated would miss the 0.05 dB tolerance
        // by far.
        for (int colour : { warm, tape })
        {
            auto stage = prepared (fs, 256);
            const int latency = stage.getLatency();
            const double amplitude = 0.001; // -60 dBFS
            Stereo s { dsptest::sine (int (fs / 2), fs, 1000.0, amplitude), dsptest::sine (int (fs / 2), fs, 1000.0, amplitude) };
            const Stereo in = s;
            run (stage, s, 256, always (colour));

            // Judge the last 0.2 s against the input from `latency` samples earlier.
            const int n = int (fs / 5);
            const float* out = s.left.data() + s.left.size() - size_t (n);
            // The window starts latency samples earlier than the output's, which undoes the delay.
            // Both hold 0.2 s, or 200 whole cycles of 1 kHz, so their levels compare fairly.
            const float* aligned = in.left.data() + in.left.size() - size_t (n + latency);
            const double levelDb = 20.0 * std::log10 (dsptest::rms (out, n) / dsptest::rms (aligned, n));
            EXPECT_NEAR (levelDb, 0.0, 0.05) << fs << " Hz, colour " << colour;
            // The level alone would not notice a shift in time. One sample of misalignment at 96
            // kHz turns a 1 kHz sine by 0.065 rad, an error of about 0.065 x amplitude, which is
            // over this limit; lower rates give more.
            EXPECT_LT (maxAbsDiff (out, aligned, n), 0.03 * amplitude) << fs << " Hz, colour " << colour;
        }
    }
}

TEST (ColorStage, TapeIsSymmetricNearHalfScaleAndNotHighPassed)
{
    auto stage = prepared (48000.0, 512);
    Stereo s { dsptest::sine (24000, 48000.0, 200.0, 1.0), std::vector<float> (24000, 0.1f) };
    run (stage, s, 512, always (tape));

    // The last 0.1 s, 20 cycles of 200 Hz, long after the filters have filled.
    const auto tail = s.left.end() - 4800;
    const float hi = *std::max_element (tail, s.left.end());
    const float lo = *std::min_element (tail, s.left.end());
    EXPECT_NEAR (hi, 0.478f, 0.01f);
    EXPECT_NEAR (lo, -0.478f, 0.01f);
    // A symmetric curve gives peaks that cancel; an offset or a bend to one side would leave a
    // remainder in the sum.
    EXPECT_NEAR (hi + lo, 0.0f, 2e-3f);

    // A constant keeps its (shaped) value: Tape has no DC filter.
    const float g = float (std::pow (10.0, 4.0 / 20.0));
    // The curve takes the drive as a linear gain, 10^(4/20) or about 1.585, not in dB. The last
    // sample is used because the oversampler has settled on the constant by then.
    EXPECT_NEAR (s.right.back(), dyn::shaping::tape (0.1f, g), 1e-4f);
}

TEST (ColorStage, WarmIsAsymmetricAndLosesItsDcOffset)
{
    // The signal lasts a full second so that the 10 Hz high-pass, with a time constant of roughly
    // 16 ms, has died down before the half that is judged.
    auto stage = prepared (48000.0, 512);
    Stereo s { dsptest::sine (48000, 48000.0, 200.0, 1.0), std::vector<float> (48000, 0.1f) };
    run (stage, s, 512, always (warm));

    // The last 0.5 s: whole cycles of 200 Hz.
    const int n = 24000;
    const float* tail = s.left.data() + s.left.size() - size_t (n);
    // Over 100 whole cycles the sine itself averages to zero, so what is left in the mean is the
    // DC offset made by the asymmetric curve.
    double mean = 0.0;

    for (int i = 0; i < n; ++i)
        mean += tail[i];

    mean /= n;
    const float hi = *std::max_element (tail, tail + n);
    const float lo = *std::min_element (tail, tail + n);

    EXPECT_NEAR (mean, 0.0, 1e-3);
    EXPECT_GT (-lo, hi + 0.05f) << "the negative half-wave comes out larger";
    EXPECT_NEAR (s.right.back(), 0.0f, 1e-3f) << "a constant is removed by the 10 Hz high-pass";
}

TEST (ColorStage, SwitchingColoursContinuesEveryPathWithoutGaps)
{
    const double fs = 48000.0;
    const int blockSize = 256;
    auto input = [&]
    {
        Stereo s { dsptest::sine (48000, fs, 220.0, 0.3), dsptest::sine (48000, fs, 330.0, 0.3, 1.0) };
        const auto n = dsptest::noise (48000, 0.01f, 9);

        for (size_t i = 0; i < n.size(); ++i)
            s.left[i] += n[i];

        return s;
    };

    // Warm for 0.1 s, then a pattern that visits every change of colour.
    const int pattern[] = { tape, tape, warm, warm, clean, tape, clean, warm, tape, warm, clean, clean };
    // Block 19 starts at sample 4864, just past 0.1 s. From there the pattern repeats every 12
    // blocks and takes in all six changes between two different colours, counting the wrap from
    // clean back to tape.
    auto colourOf = [&] (int block) { return block < 19 ? warm : pattern[(block - 19) % 12]; };

    // The two references get the same input but stay on one colour, so they show what a path that
    // never stopped would give.
    auto stage = prepared (fs, blockSize), warmRef = prepared (fs, blockSize), tapeRef = prepared (fs, blockSize);
    const int latency = stage.getLatency();
    // Leaves samples to judge in a full block after the 3 * latency of settling allowed below.
    ASSERT_LT (3 * latency, blockSize);

    const Stereo in = input();
    Stereo s = in, w = in, t = in;
    run (stage, s, blockSize, colourOf);
    run (warmRef, w, blockSize, always (warm));
    run (tapeRef, t, blockSize, always (tape));

    // Starting at block 19 also keeps both block - 1 and the look back by latency inside the
    // signal.
    for (int block = 19; block * blockSize < int (in.left.size()); ++block)
    {
        const int colour = colourOf (block);
        const bool changed = colour != colourOf (block - 1);
        const size_t start = size_t (block * blockSize);
        const int n = std::min (blockSize, int (in.left.size() - start));

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& got = ch == 0 ? s.left : s.right;
            const auto& dry = ch == 0 ? in.left : in.right;

            if (colour == clean)
            {
                // Exact from the first sample after a switch. The first latency outputs belong to
                // input from the block before, so the clean delay has to take in the signal while
                // another colour is playing.
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (dsptest::bits (got[start + size_t (i)]), dsptest::bits (dry[start + size_t (i) - size_t (latency)]))
                        << "block " << block << " @" << i;
                continue;
            }

            // Warm is held to the loose bound alone, because its high-pass carries a state that
            // depends on what was played before the switch.
            const auto& ref = colour == warm ? (ch == 0 ? w.left : w.right) : (ch == 0 ? t.left : t.right);

            // No gap or restart: close to the colour's steady output from the first sample on
            // (the curves differ by well under 0.1 at this level; a gap would miss by ~0.3).
            EXPECT_LT (maxAbsDiff (got.data() + start, ref.data() + start, n), 0.1) << "block " << block;

            // Tape has no filter of its own: once the oversampler's filters have taken in the
            // new curve, the output is that of a stage that was always on Tape.
            if (colour == tape)
            {
                // Right after a change the oversampler's filters still hold samples shaped by the
                // previous curve, so the strict comparison waits; in a block that continues on
                // Tape it begins at once.
                const int settle = changed ? 3 * latency : 0;
                EXPECT_LT (maxAbsDiff (got.data() + start + size_t (settle), ref.data() + start + size_t (settle), n - settle), 1e-4)
                    << "block " << block;
            }
        }
    }
}

TEST (ColorStage, OneChannelLeavesTheSecondUntouched)
{
    for (int colour : { clean, warm, tape })
    {
        auto mono = prepared (44100.0, 300), stereo = prepared (44100.0, 300);
        auto left = dsptest::noise (3000, 1.0f, 21);
        auto stereoLeft = left;
        auto right = dsptest::noise (3000, 1.0f, 22);

        for (size_t start = 0; start < left.size(); start += 300)
        {
            // One pointer is all the mono stage gets, so it must not look at a second channel.
            float* one[] = { left.data() + start };
            float* two[] = { stereoLeft.data() + start, right.data() + start };
            mono.process (one, 1, 300, colour, driveDb);
            stereo.process (two, 2, 300, colour, driveDb);
        }

        EXPECT_EQ (left, stereoLeft) << "channels are independent; colour " << colour;
        // The noise would have left traces in the second channel's delay line or filter state had
        // the stage run it; zeros show that it did not.
        EXPECT_TRUE (std::all_of (mono.cleanDelay.lines[1].begin(), mono.cleanDelay.lines[1].end(), [] (float x) { return x == 0.0f; }));
        EXPECT_EQ (mono.dcFilter.s1[1], 0.0);
        EXPECT_EQ (mono.dcFilter.s2[1], 0.0);
    }
}

TEST (ColorStage, ResetClearsPoisonedStateWithoutReallocating)
{
    for (int colour : { clean, warm, tape })
    {
        auto used = prepared (48000.0, 128), fresh = prepared (48000.0, 128);

        Stereo bad { dsptest::noise (1000, 1.0f, 1), dsptest::noise (1000, 1.0f, 2) };
        // A NaN or an infinity that enters a recursive filter stays in its state for good, so
        // reset() has to overwrite that state and cannot count on it decaying. Both channels are
        // hit.
        bad.left[500] = std::numeric_limits<float>::quiet_NaN();
        bad.right[501] = -std::numeric_limits<float>::infinity();
        run (used, bad, 128, always (colour));

        // The addresses are compared after reset() to show that it clears the buffers in place.
        const auto* lineMemory = used.cleanDelay.lines[0].data();
        const auto* workMemory = used.work.getReadPointer (0);
        used.reset();
        EXPECT_EQ (used.cleanDelay.lines[0].data(), lineMemory);
        EXPECT_EQ (used.work.getReadPointer (0), workMemory);

        Stereo a { dsptest::sine (2000, 48000.0, 440.0, 0.9), dsptest::sine (2000, 48000.0, 550.0, 0.9) };
        Stereo b = a;
        run (used, a, 128, always (colour));
        run (fresh, b, 128, always (colour));
        // Exact equality with a new stage also catches leftover NaNs, since a NaN never compares
        // equal.
        EXPECT_EQ (a.left, b.left) << "colour " << colour;
        EXPECT_EQ (a.right, b.right) << "colour " << colour;
    }
}

// On AVX-512 with two channels the compensation and the DC filter run inside the last down
// convolution, in runs of sixteen samples; the narrower kernels run them in a loop of their
// own. Every kernel must give the same bits whatever the block size (below, at and across
// the run length) and through colour switches, which carry the recursions' states on.
TEST (ColorStage, EveryKernelGivesTheSameBitsThroughBlockSizesAndColourSwitches)
{
    using Kernel = dyn::Oversampler::Kernel;
    constexpr int capacity = 300;
    // Sizes around multiples of sixteen leave remainders of different lengths, and 300 fills the
    // prepared capacity. There are 15 sizes and the colour moves on every 3 blocks, so within 45
    // blocks (3528 samples) each size has met each colour.
    const int sizes[] = { 1, 15, 16, 17, 31, 32, 33, 47, 64, 100, 255, 256, 300, 7, 2 };

    auto render = [&] (Kernel kernel, int numChannels)
    {
        auto stage = prepared (48000.0, capacity);
        // Each render prepares its own stage and then forces the kernel, so no state passes from
        // one kernel to another.
        stage.oversampler.useKernel (kernel);
        Stereo s { dsptest::noise (12000, 1.2f, 8), dsptest::noise (12000, 0.7f, 9) };

        // Full-scale samples on both channels at 0, 2999, 5998 and so on add sudden jumps to the
        // noise.
        for (size_t i = 0; i < s.left.size(); i += 2999)
            s.left[i] = s.right[i] = 1.0f;

        size_t start = 0;

        for (int block = 0; start < s.left.size(); ++block)
        {
            const int n = std::min (sizes[block % int (std::size (sizes))], int (s.left.size() - start));
            float* chans[] = { s.left.data() + start, s.right.data() + start };
            // Three blocks per colour, in the order 0, 1, 2. The switches thus fall at changing
            // offsets in the signal, but at the same ones for each kernel.
            stage.process (chans, numChannels, n, (block / 3) % 3, driveDb);
            start += size_t (n);
        }

        return s;
    };

    // Two channels and one can take different code, so each count gets a scalar reference of its
    // own.
    for (const int numChannels : { 2, 1 })
    {
        const Stereo reference = render (Kernel::scalar, numChannels);

        for (const Kernel kernel : { Kernel::sse2, Kernel::avx, Kernel::avx512 })
        {
            // A kernel that is not available is skipped without failing, so a pass speaks for the
            // kernels that ran.
            if (! dyn::Oversampler::isAvailable (kernel))
                continue;

            const Stereo got = render (kernel, numChannels);

            for (size_t i = 0; i < got.left.size(); ++i)
            {
                ASSERT_EQ (dsptest::bits (got.left[i]), dsptest::bits (reference.left[i])) << int (kernel) << " @" << i;
                // With one channel the right side is never processed, and this then checks that it
                // was left as it came.
                ASSERT_EQ (dsptest::bits (got.right[i]), dsptest::bits (reference.right[i])) << int (kernel) << " @" << i;
            }
        }
    }
}
