// Integrated loudness and loudness range against libebur128 (keeping every block, so exact)
// on the same audio: EBU Tech 3341/3342-style signals, gated noise bursts, mono, three rates,
// and chunks that split the 100 ms steps anywhere. The known answers of the EBU cases are
// checked as well, so a fault shared with the reference would show.

#include "loudness/KWeightedLoudness.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// The table below describes test signals as functions of channel and frame, each with its format
// and, where a standard gives one, its known answer. One parameterised test plays a signal in
// uneven chunks to the meter, as separate channels, and to libebur128, interleaved. Both must have
// received the same frames before their loudness and range are compared. A last test covers the
// formats the constructor must reject.
constexpr double pi = 3.14159265358979323846;
// NaN marks an absent answer. It is unequal even to itself, so the test has to ask std::isnan
// rather than compare with this.
const double none = std::numeric_limits<double>::quiet_NaN();

// Bounds against exact gating (see KWeightedLoudness): 0.01 LU bins.
constexpr double integratedBound = 0.01, rangeBound = 0.02;

// Amplitude, not power, hence the 20: -20 dBFS gives 0.1.
double gain (double dbfs) { return std::pow (10.0, dbfs / 20.0); }

float sine (double dbfs, double hz, double rate, int i)
{
    return (float) (gain (dbfs) * std::sin (2.0 * pi * hz * i / rate));
}

// Uniform in [-1, 1), repeatable and independent per channel.
float noise (int ch, int i)
{
    // Doubling i leaves the lowest bit for the channel, so the two channels never share a seed.
    // This holds for ch 0 and 1 only: a channel 2 would repeat channel 0 one frame ahead.
    std::uint64_t z = (std::uint64_t) i * 2 + (std::uint64_t) ch + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // The top 53 bits fill a double's mantissa exactly; the scaling takes them to [0, 1), then to
    // [-1, 1).
    return (float) ((double) (z >> 11) * 0x1.0p-53 * 2.0 - 1.0);
}

// A 1 kHz sine through a list of (seconds, dBFS) sections.
std::function<float (int, int)> steps (std::vector<std::pair<double, double>> sections, double rate)
{
    // Captured by value, because the returned function outlives this call's arguments.
    return [sections, rate] (int, int i)
    {
        // The running end time grows inside the condition below, so the sections must be in
        // playing order. With 10 s then 60 s at 48 kHz, frame 480000 fails the first test and
        // falls in the second section, which ends at 70 s. The phase comes from i, not from the
        // section's start, so it runs on unbroken across a level change.
        double end = 0.0;
        for (const auto& [seconds, dbfs] : sections)
            if (i < (end += seconds) * rate)
                return sine (dbfs, 1000.0, rate, i);
        return 0.0f;
    };
}

struct Case
{
    const char* name;
    int channels;
    double rate, seconds;
    std::function<float (int ch, int i)> sample;
    double knownLufs = none, knownRangeLu = none; // where EBU Tech 3341/3342 give one
};

// The sample functions repeat their case's rate as a literal, so changing a rate means changing
// both.
const Case cases[] {
    { "Sine1kAtMinus23Dbfs", 2, 48000, 20, [] (int, int i) { return sine (-23, 1000, 48000, i); }, -23.0, 0.0 },
    { "Steps36_23_36", 2, 48000, 80, steps ({ { 10, -36 }, { 60, -23 }, { 10, -36 } }, 48000), -23.0 },
    { "Steps72_36_23_36_72", 2, 48000, 100, steps ({ { 10, -72 }, { 10, -36 }, { 60, -23 }, { 10, -36 }, { 10, -72 } }, 48000), -23.0 },
    { "Steps26_20_26", 2, 48000, 60.1, steps ({ { 20, -26 }, { 20.1, -20 }, { 20, -26 } }, 48000), -23.0 },
    { "Steps20_30", 2, 48000, 40, steps ({ { 20, -20 }, { 20, -30 } }, 48000), none, 10.0 },
    { "Sweep20HzTo20kHz44k1", 2, 44100, 20, [] (int, int i)
      {
          // k is the log of 20 kHz over 20 Hz. The phase is the integral of 20 * exp (t / span *
          // k), so the frequency starts at 20 Hz and reaches 20 kHz at t = 20 s.
          const double t = i / 44100.0, span = 20.0, k = std::log (1000.0);
          return (float) (gain (-20) * std::sin (2.0 * pi * 20.0 * span / k * (std::exp (t / span * k) - 1.0)));
      } },
    { "NoiseBurstsWithGaps", 2, 48000, 40, [] (int ch, int i)
      {
          // 0.7 s bursts, 1.3 s gaps; every third burst falls below the relative gate.
          const int burst = i / 96000;
          const bool on = i % 96000 < 33600;
          const double level[] { -18, -24, -45 };
          return on ? (float) gain (level[burst % 3]) * noise (ch, i) : 0.0f;
      } },
    { "MonoSteps44k1", 1, 44100, 30, [] (int ch, int i)
      {
          return (float) gain ((i / 44100) % 6 < 3 ? -30 : -14) * noise (ch, i) + sine (-30, 440, 44100, i);
      } },
    { "Stereo96kDifferentChannels", 2, 96000, 15, [] (int ch, int i)
      {
          // The right channel switches between -24 and -36 dB every 150000 frames, which is 15.625
          // steps of 100 ms, so level changes also land inside a step.
          return ch == 0 ? sine (-20, 100, 96000, i) : (float) gain (-24 - 12 * ((i / 150000) % 2)) * noise (ch, i);
      } },
    { "MonoNoise96k", 1, 96000, 12, [] (int ch, int i) { return (float) gain (-20 + (i / 96000) % 4 * -5) * noise (ch, i); } },
    { "NonFiniteSamplesCountAsSilence", 2, 48000, 10, [] (int, int i)
      {
          // Frames 7, 2007 and so on are NaN; frames 1007, 3007 and so on are -infinity.
          if (i % 1000 == 7)
              return i % 2000 == 7 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
          return sine (-18, 1000, 48000, i);
      } },
    { "Silence", 2, 48000, 5, [] (int, int) { return 0.0f; } },
    // libebur128 gives it none; measured over its whole length as one block, it reads as a
    // stereo 1 kHz sine does: its level.
    { "ShorterThanOneBlock", 2, 48000, 0.35, [] (int, int i) { return sine (-10, 1000, 48000, i); }, -10.0 },
    { "ShorterThanOneWindow", 1, 48000, 2.9, [] (int, int i) { return sine (-10, 1000, 48000, i); } },
};

// GoogleTest finds this by argument-dependent lookup and shows the name when a case fails.
void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class KWeightedLoudnessTest : public ::testing::TestWithParam<Case> {};

TEST_P (KWeightedLoudnessTest, MatchesLibebur128)
{
    const auto& c = GetParam();
    // Rounded, since a product such as 60.1 * 48000 may land just under the whole number and
    // truncation would drop a frame.
    const int frames = (int) std::lround (c.seconds * c.rate);
    // Chunk lengths that never line up with the 100 ms steps, from an offset into the buffer.
    const int chunks[] { 4801, 1, 333, 10007, 2400, 7, 65536 };
    // Three floats are 12 bytes, so the meter is given pointers off a 16-byte boundary whenever
    // the buffer starts on one.
    constexpr int offset = 3;

    render::KWeightedLoudness meter (c.channels, c.rate);
    ebur128_state* reference = ebur128_init ((unsigned) c.channels, (unsigned long) c.rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    ASSERT_NE (reference, nullptr);

    // Room for the largest chunk after the offset; a longer chunk length needs a larger buffer.
    std::vector<std::vector<float>> audio ((size_t) c.channels, std::vector<float> (offset + 65536));
    std::vector<float> interleaved;
    const float* channels[2] {};
    for (int ch = 0; ch < c.channels; ++ch)
        channels[ch] = audio[(size_t) ch].data() + offset;

    for (int start = 0, k = 0; start < frames; ++k)
    {
        const int n = std::min (chunks[k % (int) std::size (chunks)], frames - start);
        interleaved.resize ((size_t) (n * c.channels));

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = c.sample (ch, start + i);
                audio[(size_t) ch][(size_t) (offset + i)] = x;
                // Only the reference gets zeros in place of non-finite samples. The meter gets
                // them raw and must silence them itself to agree.
                interleaved[(size_t) (i * c.channels + ch)] = std::isfinite (x) ? x : 0.0f;
            }

        meter.add (channels, n);
        ebur128_add_frames_float (reference, interleaved.data(), (size_t) n);
        start += n;
    }

    double lufs = 0, lu = 0;
    ASSERT_EQ (ebur128_loudness_global (reference, &lufs), EBUR128_SUCCESS);
    ASSERT_EQ (ebur128_loudness_range (reference, &lu), EBUR128_SUCCESS);
    ebur128_destroy (&reference);
    // A range that is not finite counts as 0 LU, so the meter is still held to a number.
    if (! std::isfinite (lu))
        lu = 0.0;

    if (std::isfinite (lufs))
    {
        EXPECT_NEAR (meter.integratedLufs(), lufs, integratedBound);
        EXPECT_FALSE (meter.shorterThanABlock());
    }
    else if (meter.shorterThanABlock())
    {
        EXPECT_TRUE (std::isfinite (meter.integratedLufs())) << "a loudness of its whole length";
    }
    else
    {
        // For silence both are -infinity. Equality works there, where subtracting the two would
        // give NaN.
        EXPECT_EQ (meter.integratedLufs(), lufs);
    }

    EXPECT_NEAR (meter.rangeLu(), lu, rangeBound);

    if (! std::isnan (c.knownLufs))
    {
        // Wider than the bound against the reference: -23 accepts -23.1 to -22.9. For the signal
        // shorter than a block, this is the only check on the value itself.
        EXPECT_NEAR (meter.integratedLufs(), c.knownLufs, 0.1);
    }
    if (! std::isnan (c.knownRangeLu))
    {
        EXPECT_NEAR (meter.rangeLu(), c.knownRangeLu, 1.0);
    }

    std::printf ("%-32s integrated %9.4f LUFS (libebur128 %+.1e), range %7.4f LU (%+.1e)\n", c.name,
                 meter.integratedLufs(), meter.integratedLufs() - lufs, meter.rangeLu(), meter.rangeLu() - lu);
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Render, KWeightedLoudnessTest, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& p) { return std::string (p.param.name); });

// The sample levels gathered beside the filter are the plain loop's bit for bit, call by
// call, and leave the loudness as it is without them: at a rate whose 100 ms steps are not
// whole fours of frames, with calls of every length modulo 4, and non-finite samples.
TEST (KWeightedLoudness, SampleLevelsBesideTheFilterAreTheLoopsBitForBit)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        render::KWeightedLoudness withLevels (2, rate), without (2, rate);
        const int chunks[] { 4801, 1, 2, 3, 333, 10007, 2400, 7, 4410, 65536 };
        const int frames = (int) rate * 12;
        std::vector<float> audio[2] { std::vector<float> (65536 + 1), std::vector<float> (65536 + 1) };

        for (int start = 0, k = 0; start < frames; ++k)
        {
            const int n = std::min (chunks[k % (int) std::size (chunks)], frames - start);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const int at = start + i;
                    float x = noise (ch, at) * (at > 8 * rate ? 1.0e-30f : 1.5f); // over full scale, then denormal-bound
                    if (at % 7919 == 5) x = std::numeric_limits<float>::quiet_NaN();
                    if (at % 10007 == 3) x = (ch == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
                    audio[ch][(size_t) (1 + i)] = x;
                }
            const float* channels[2] { audio[0].data() + 1, audio[1].data() + 1 }; // unaligned

            render::KWeightedLoudness::SampleLevels levels;
            levels.peak = 0.25f;
            withLevels.add (channels, n, levels);
            without.add (channels, n);

            // The plain loop: four lanes over whole fours of frames, the rest left out.
            double squares[2][4] {};
            float peak = 0.25f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < (n & ~3); ++i)
                {
                    const float v = std::isfinite (channels[ch][i]) ? channels[ch][i] : 0.0f;
                    peak = std::max (peak, std::abs (v));
                    squares[ch][i % 4] += (double) v * (double) v;
                }

            ASSERT_EQ (levels.peak, peak) << "rate " << rate << ", call " << k;
            for (int ch = 0; ch < 2; ++ch)
                for (int lane = 0; lane < 4; ++lane)
                    ASSERT_EQ (levels.squares[ch][lane], squares[ch][lane]) << "rate " << rate << ", call " << k
                                                                             << ", channel " << ch << ", lane " << lane;
            start += n;
        }

        EXPECT_EQ (withLevels.integratedLufs(), without.integratedLufs());
        EXPECT_EQ (withLevels.rangeLu(), without.rangeLu());
    }

    render::KWeightedLoudness mono (1, 48000);
    render::KWeightedLoudness::SampleLevels levels;
    const float silence[4] {};
    const float* channels[1] { silence };
    EXPECT_THROW (mono.add (channels, 4, levels), std::logic_error);
}

// Two meters filtered together give, bit for bit, what each gives alone: with each
// stream's calls of its own lengths (every length modulo 4) cut where either's call ends,
// at a rate whose steps are no whole fours, and at two rates (steps ending apart, each
// meter's coefficients), in each kernel the CPU has.
TEST (KWeightedLoudness, TwoMetersTogetherAreEachAloneBitForBit)
{
    using Meter = render::KWeightedLoudness;
    for (const auto kernel : { Meter::Kernel::baseline, Meter::Kernel::avx, Meter::Kernel::avx512 })
        for (const double rateB : { 44100.0, 48000.0 })
        {
            if (! Meter::isAvailable (kernel))
                continue;
            SCOPED_TRACE (std::string (kernel == Meter::Kernel::avx512 ? "avx512" : kernel == Meter::Kernel::avx ? "avx" : "baseline")
                          + ", the second meter at "
                          + std::to_string ((int) rateB) + " Hz");
            constexpr double rate = 44100.0;
            const int frames = (int) rate * 9;
            // Two different streams: noise with non-finite samples, and a quieter, sparser one.
            std::vector<float> audio[4];
            for (int ch = 0; ch < 4; ++ch)
            {
                audio[ch].resize ((size_t) frames);
                for (int i = 0; i < frames; ++i)
                    audio[ch][(size_t) i] = ch < 2 ? noise (ch, i) * 1.3f : (i % 3000 < 700 ? 0.2f * noise (ch, i + 77) : 0.0f);
                audio[ch][(size_t) (1234 + 7 * ch)] = std::numeric_limits<float>::quiet_NaN();
                audio[ch][(size_t) (50001 + ch)] = std::numeric_limits<float>::infinity();
            }
            const int callsA[] { 16384, 3, 4410, 1, 9001 }, callsB[] { 16323, 2, 7, 4096, 5 };

            // Alone: each stream in its own calls, each call's levels kept.
            const auto alone = [&] (int first, const int* calls, int numCalls, std::vector<Meter::SampleLevels>& levels, double meterRate)
            {
                auto meter = std::make_unique<Meter> (2, meterRate);
                for (int at = 0, k = 0; at < frames; ++k)
                {
                    const int n = std::min (calls[k % numCalls], frames - at);
                    const float* channels[2] { audio[first].data() + at, audio[first + 1].data() + at };
                    levels.emplace_back();
                    meter->add (channels, n, levels.back());
                    at += n;
                }
                return meter;
            };
            std::vector<Meter::SampleLevels> levelsA, levelsB, togetherA, togetherB;
            const auto a = alone (0, callsA, 5, levelsA, rate);
            const auto b = alone (2, callsB, 5, levelsB, rateB);

            // Together: stretches end where either stream's call ends.
            Meter ta (2, rate), tb (2, rateB);
            int callA = 0, callB = 0, startA = 0, startB = 0;
            const auto length = [&] (const int* calls, int k, int start) { return std::min (calls[k % 5], frames - start); };
            togetherA.emplace_back();
            togetherB.emplace_back();
            for (int at = 0; at < frames;)
            {
                const int endA = startA + length (callsA, callA, startA), endB = startB + length (callsB, callB, startB);
                const int n = std::min (endA, endB) - at;
                const auto stretch = [&] (int first, int start, int end, Meter::SampleLevels& l)
                {
                    Meter::Stretch s;
                    s.left = audio[first].data() + at;
                    s.right = audio[first + 1].data() + at;
                    s.levels = &l;
                    s.firstLane = (at - start) & 3;
                    s.countedFrames = std::clamp (((end - start) & ~3) - (at - start), 0, n);
                    s.endsCall = at + n == end;
                    return s;
                };
                Meter::addTogether (ta, stretch (0, startA, endA, togetherA.back()), tb, stretch (2, startB, endB, togetherB.back()), n, kernel);
                at += n;
                if (at == endA) { ++callA; startA = at; if (at < frames) togetherA.emplace_back(); }
                if (at == endB) { ++callB; startB = at; if (at < frames) togetherB.emplace_back(); }
            }

            EXPECT_EQ (ta.integratedLufs(), a->integratedLufs());
            EXPECT_EQ (ta.rangeLu(), a->rangeLu());
            EXPECT_EQ (tb.integratedLufs(), b->integratedLufs());
            EXPECT_EQ (tb.rangeLu(), b->rangeLu());
            const auto sameLevels = [] (const std::vector<Meter::SampleLevels>& x, const std::vector<Meter::SampleLevels>& y)
            {
                ASSERT_EQ (x.size(), y.size());
                for (size_t k = 0; k < x.size(); ++k)
                {
                    ASSERT_EQ (x[k].peak, y[k].peak) << "call " << k;
                    for (int ch = 0; ch < 2; ++ch)
                        for (int lane = 0; lane < 4; ++lane)
                            ASSERT_EQ (x[k].squares[ch][lane], y[k].squares[ch][lane]) << "call " << k << ", channel " << ch << ", lane " << lane;
                }
            };
            sameLevels (togetherA, levelsA);
            sameLevels (togetherB, levelsB);
        }
}

// One stereo meter alone in the four-lane kernel (the shelf of frame n beside the high-pass of
// frame n - 1) gives the baseline's bits: the loudness after every call while the audio is
// shorter than a block (its exact energy so far), then the figures at the end, each call's
// sample levels and the shelved frames, through every way in: add(), with levels, with the
// shelved frames, and as a stretch. Calls of every length modulo 4, 1 included.
TEST (KWeightedLoudness, PipelinedStereoMeterIsTheBaselineBitForBit)
{
    using Meter = render::KWeightedLoudness;
    if (! Meter::isAvailable (Meter::Kernel::avx))
        GTEST_SKIP() << "no AVX on this CPU";

    struct Signal
    {
        const char* name;
        double rate;
        std::function<float (int, int)> sample; // (channel, frame)
    };
    const std::vector<Signal> signals {
        { "noise", 48000.0, [] (int ch, int i) { return 0.7f * noise (ch, i); } },
        { "sweep 20 Hz to 20 kHz", 44100.0, [] (int ch, int i)
          {
              const double t = i / 44100.0, f0 = 20.0, k = std::log (1000.0) / 6.0; // over 6 s
              return (float) ((ch == 0 ? 0.5 : 0.3) * std::sin (2.0 * pi * f0 * (std::exp (k * t) - 1.0) / k));
          } },
        { "silence then sound", 48000.0, [] (int ch, int i) { return i < 96000 ? 0.0f : 0.4f * noise (ch, i); } },
        { "non-finite samples", 96000.0, [] (int ch, int i)
          {
              if (i % 977 == 11) return std::numeric_limits<float>::quiet_NaN();
              if (i % 3001 == 7) return (ch == 0 ? -1.0f : 1.0f) * std::numeric_limits<float>::infinity();
              return (i > 200000 ? 1.0e-30f : 1.2f) * noise (ch, i); // then down where denormals lie
          } },
    };
    enum class Way { plain, levels, shelved, stretch };
    const int calls[] { 1, 2, 3, 4, 5, 7, 333, 4801, 1, 16384, 4410, 6, 65536 };

    for (const auto& signal : signals)
        for (const auto way : { Way::plain, Way::levels, Way::shelved, Way::stretch })
        {
            SCOPED_TRACE (std::string (signal.name) + ", way " + std::to_string ((int) way));
            const int frames = (int) signal.rate * 7;
            std::vector<float> audio[2];
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    audio[ch].push_back (signal.sample (ch, i));

            Meter baseline (2, signal.rate), pipelined (2, signal.rate);
            baseline.useKernel (Meter::Kernel::baseline);
            ASSERT_EQ (pipelined.kernelInUse(), Meter::Kernel::avx); // the best is the default
            std::vector<double> shelved[2][2];
            for (auto& meter : shelved)
                for (auto& channel : meter)
                    channel.resize (65536);

            for (int at = 0, k = 0; at < frames; ++k)
            {
                const int n = std::min (calls[k % (int) std::size (calls)], frames - at);
                const float* channels[2] { audio[0].data() + at, audio[1].data() + at };
                Meter::SampleLevels levels[2];
                Meter* const meters[2] { &baseline, &pipelined };
                for (int m = 0; m < 2; ++m)
                {
                    double* to[2] { shelved[m][0].data(), shelved[m][1].data() };
                    Meter::Stretch s { channels[0], channels[1], &levels[m], 0, n & ~3, true };
                    switch (way)
                    {
                        case Way::plain: meters[m]->add (channels, n); break;
                        case Way::levels: meters[m]->add (channels, n, levels[m]); break;
                        case Way::shelved: meters[m]->add (channels, n, to); break;
                        case Way::stretch: meters[m]->addStretch (s, n); break;
                    }
                }
                ASSERT_EQ (levels[1].peak, levels[0].peak) << "call " << k;
                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int lane = 0; lane < 4; ++lane)
                        ASSERT_EQ (levels[1].squares[ch][lane], levels[0].squares[ch][lane]) << "call " << k << ", lane " << lane;
                    if (way == Way::shelved)
                    {
                        for (int i = 0; i < n; ++i)
                            ASSERT_EQ (shelved[1][ch][(size_t) i], shelved[0][ch][(size_t) i]) << "call " << k << ", frame " << i;
                    }
                }
                if (baseline.shorterThanABlock())
                {
                    ASSERT_EQ (pipelined.integratedLufs(), baseline.integratedLufs()) << "call " << k;
                }
                at += n;
            }

            EXPECT_EQ (pipelined.integratedLufs(), baseline.integratedLufs());
            EXPECT_EQ (pipelined.rangeLu(), baseline.rangeLu());
            EXPECT_TRUE (std::isfinite (baseline.integratedLufs()));
        }

    // Mono keeps its own loop, whatever the kernel.
    Meter mono (1, 48000.0);
    std::vector<float> tone (48000);
    for (int i = 0; i < 48000; ++i)
        tone[(size_t) i] = sine (-23.0, 1000.0, 48000.0, i);
    const float* channels[1] { tone.data() };
    mono.add (channels, 48000);
    EXPECT_NEAR (mono.integratedLufs(), -23.0 - 3.01, 0.05); // one channel of a -23 LUFS stereo tone
}

TEST (KWeightedLoudness, RefusesWhatItCannotMeasure)
{
    EXPECT_THROW (render::KWeightedLoudness (3, 48000), std::invalid_argument);
    EXPECT_THROW (render::KWeightedLoudness (2, 0), std::invalid_argument);
    // NaN makes every ordered comparison false, so a plain rate <= 0 check would let it through.
    EXPECT_THROW (render::KWeightedLoudness (2, std::nan ("")), std::invalid_argument);
}

} // namespace
