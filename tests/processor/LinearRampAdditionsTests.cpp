// cp::ramp::addInLanes, the ramps' chain of additions computed in vector lanes, against the
// serial loop it replaces (`out[k] = x += step`), bit for bit: at every lane width the CPU
// has, with denormals kept and flushed, on ramps chosen to hit what a closed form gets wrong
// (binade ends up and down, ties, steps that round to nothing, zeros and their signs,
// denormals, overflow), and on a million random ramps across binades, signs and lengths.
// Then cp::ramp::mixRamped8 and mixRamped16, the mix stage fed by those lanes, against the
// serial ramps and the scalar formula.

#include "RampAdditions.h"
#include "RampedMix.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if KDV_RAMP_LANES
namespace
{
using cp::ramp::detail::Lanes;

std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

std::vector<Lanes> lanesThisCpuHas()
{
    std::vector<Lanes> all { Lanes::four };
    if (__builtin_cpu_supports ("avx2"))
        all.push_back (Lanes::eight);
    if (__builtin_cpu_supports ("avx512f"))
        all.push_back (Lanes::sixteen);
    return all;
}

// One ramp through both paths; an empty string when they agree, else where they first differ.
std::string compare (float x, float step, int count, Lanes lanes)
{
    std::vector<float> serial ((size_t) count + 1, 7.0f), inLanes ((size_t) count + 1, 7.0f);
    const float lastSerial = cp::ramp::addSerially (serial.data(), count, x, step);
    const float lastInLanes = cp::ramp::addInLanes (inLanes.data(), count, x, step, lanes);

    for (int i = 0; i <= count; ++i) // the sentinel past the end must stay untouched
        if (bitsOf (serial[(size_t) i]) != bitsOf (inLanes[(size_t) i]))
            return "x " + std::to_string (x) + " (bits " + std::to_string (bitsOf (x)) + "), step "
                   + std::to_string (step) + " (bits " + std::to_string (bitsOf (step)) + "), count "
                   + std::to_string (count) + ", lanes " + std::to_string ((int) lanes) + ": sample "
                   + std::to_string (i) + " is " + std::to_string (inLanes[(size_t) i]) + ", serially "
                   + std::to_string (serial[(size_t) i]);

    if (bitsOf (lastSerial) != bitsOf (lastInLanes))
        return "the last value differs for x " + std::to_string (x) + ", step " + std::to_string (step);

    return {};
}

// Runs `body` once with denormals kept and once with them flushed (as processBlock runs).
template <typename Body>
void inBothDenormalModes (Body&& body)
{
    body ("denormals kept");
    const juce::ScopedNoDenormals flushed;
    body ("denormals flushed");
}

float ulpAt (float x) { return std::nextafter (std::abs (x), std::numeric_limits<float>::infinity()) - std::abs (x); }
} // namespace

TEST (LinearRampAdditions, MatchesTheSerialChainWhereAClosedFormBreaks)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float one = 1.0f;

    struct Ramp { const char* what; float x, step; int count; };
    const Ramp ramps[] = {
        { "up across 1.0, 2.0 and 4.0", 0.9f, 0.001f, 4000 },
        { "down across 1.0 and 0.5", 1.1f, -0.0003f, 3000 },
        { "down through zero and back out, many binades near it", 0.01f, -1.0e-5f, 4096 },
        { "up from below zero to above", -0.37f, 1.0e-4f, 4096 },
        { "a tie: the step is 1.5 ulp of x", 1.0f, 1.5f * ulpAt (one), 500 },
        { "a tie: the step is 0.5 ulp, rounding to even leaves x stuck every other step", 1.0f + ulpAt (one), 0.5f * ulpAt (one), 300 },
        { "a tie going down", -3.0f, -2.5f * ulpAt (3.0f), 700 },
        { "a step below half an ulp: x stuck", 1000.0f, 1.0e-5f, 200 },
        { "a step of zero", 0.25f, 0.0f, 64 },
        { "a step of minus zero", 0.25f, -0.0f, 64 },
        { "from minus zero, a step of zero", -0.0f, 0.0f, 64 },
        { "from minus zero, a step of minus zero", -0.0f, -0.0f, 64 },
        { "from minus zero upwards", -0.0f, 1.0e-3f, 64 },
        { "from zero downwards", 0.0f, -1.0e-3f, 64 },
        { "denormal steps from zero", 0.0f, 3.0f * denormal, 300 },
        { "denormal steps from a normal value down into denormals", 1.0e-37f, -1.0e-40f, 2000 },
        { "the smallest normal, stepping across it", 1.1754944e-38f, -denormal, 300 },
        { "overflow to infinity", 3.3e38f, 1.0e36f, 200 },
        { "from infinity", inf, -1.0f, 40 },
        { "a NaN step", 0.5f, nan, 40 },
        { "the processor's own: mix from 65 % down by a step", 0.65f, (0.64f - 0.65f) / 960.0f, 959 },
        { "a large step, one binade a step", 1.0f, 1.0e6f, 300 },
    };

    inBothDenormalModes ([&] (const char* mode)
    {
        for (const auto lanes : lanesThisCpuHas())
            for (const auto& ramp : ramps)
                for (const int count : { 1, 3, 15, 16, 17, 63, 64, 65, ramp.count })
                    EXPECT_EQ (compare (ramp.x, ramp.step, std::min (count, ramp.count), lanes), "") << ramp.what << ", " << mode;
    });
}

TEST (LinearRampAdditions, MatchesTheSerialChainOnAMillionRandomRamps)
{
    std::mt19937 rng (29);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-140, 120), below (-30, 3), coin (0, 1), kind (0, 3);

    inBothDenormalModes ([&] (const char* mode)
    {
        for (const auto lanes : lanesThisCpuHas())
            for (int r = 0; r < 350000; ++r)
            {
                const float x = (coin (rng) ? -1.0f : 1.0f) * std::ldexp (1.0f + unit (rng), exponent (rng));
                float step = 0.0f;

                switch (kind (rng))
                {
                    case 0: // relative to x: from far below its ulp to several times x
                        step = (coin (rng) ? -1.0f : 1.0f) * std::abs (x) * std::ldexp (1.0f + unit (rng), below (rng));
                        break;
                    case 1: // a tie: an odd number of half ulps of x
                        step = (coin (rng) ? -1.0f : 1.0f) * ulpAt (x) * (0.5f + (float) std::uniform_int_distribution<int> (0, 4000) (rng));
                        break;
                    case 2: // a ramp that ends near zero or crosses it, as a gain ramp to silence
                        step = -x / (float) std::uniform_int_distribution<int> (1, 4096) (rng) * (0.5f + unit (rng));
                        break;
                    default: // any magnitude at all
                        step = (coin (rng) ? -1.0f : 1.0f) * std::ldexp (1.0f + unit (rng), exponent (rng));
                        break;
                }

                // Lengths 1 to 4096, log-uniform: most short (as blocks are), some long.
                const int count = std::max (1, (int) std::exp2 (12.0f * unit (rng)));
                const auto difference = compare (x, step, count, lanes);
                ASSERT_EQ (difference, "") << mode << ", ramp " << r;
            }
    });
}
TEST (LinearRampAdditions, MixInLanesGivesTheSerialRampsAndFormulasBits)
{
    using Kernel = int (*) (float* const*, const float* const*, int, int, float&, float, float&, float, std::uint32_t&) noexcept;
    struct Width { Kernel kernel; int lanes; };
    std::vector<Width> kernels;
    if (__builtin_cpu_supports ("avx2"))
        kernels.push_back ({ cp::ramp::mixRamped8, 8 });
    if (__builtin_cpu_supports ("avx512f"))
        kernels.push_back ({ cp::ramp::mixRamped16, 16 });
    if (kernels.empty())
        GTEST_SKIP() << "no AVX2 here";

    // Mix ramps that run through 0 and 1 (the dry and wet ends), a tie that stops the lanes
    // part-way, and gains rising and falling; one and two channels; whole and ragged lengths.
    struct Ramps { float mix, mixStep, gain, gainStep; };
    const Ramps ramps[] = {
        { -0.2f, 0.003f, 0.5f, 0.001f },
        { 1.1f, -0.004f, 2.0f, -0.002f },
        { 0.4f, 0.0005f, 1.0f, 1.5f * ulpAt (1.0f) },
        { 0.65f, -1.0e-5f, 0.25f, 3.0e-6f },
    };

    std::mt19937 rng (17);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (const auto& kernel : kernels)
    for (const auto& r : ramps)
        for (const int numChannels : { 1, 2 })
            for (const int n : { 7, 15, 16, 40, 512 })
            {
                std::vector<float> wet[2], dry[2], expected[2];
                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int i = 0; i < n; ++i)
                        wet[ch].push_back (sample (rng)), dry[ch].push_back (sample (rng));
                    expected[ch] = wet[ch];
                }
                const std::vector<float> original[2] = { wet[0], wet[1] };

                std::vector<float> m ((size_t) n), g ((size_t) n);
                cp::ramp::addSerially (m.data(), n, r.mix, r.mixStep);
                cp::ramp::addSerially (g.data(), n, r.gain, r.gainStep);

                for (int ch = 0; ch < numChannels; ++ch)
                    for (size_t i = 0; i < (size_t) n; ++i)
                    {
                        const float w = wet[ch][i], d = dry[ch][i];
                        expected[ch][i] = m[i] >= 1.0f ? w * g[i] : m[i] <= 0.0f ? d * g[i] : ((w - d) * m[i] + d) * g[i];
                    }

                float* wetChannels[2] = { wet[0].data(), wet[1].data() };
                const float* dryChannels[2] = { dry[0].data(), dry[1].data() };
                float mix = r.mix, gain = r.gain;
                const std::uint32_t peakBefore = bitsOf (n == 40 ? 9.0f : 1.0e-3f); // raised, never lowered
                std::uint32_t peak = peakBefore;
                const int done = kernel.kernel (wetChannels, dryChannels, numChannels, n, mix, r.mixStep, gain, r.gainStep, peak);

                SCOPED_TRACE (std::to_string (kernel.lanes) + " lanes, mix from " + std::to_string (r.mix) + ", "
                              + std::to_string (numChannels) + " ch, " + std::to_string (n) + " samples");
                ASSERT_EQ (done % kernel.lanes, 0);
                ASSERT_LE (done, n);
                if (done > 0)
                {
                    EXPECT_EQ (bitsOf (mix), bitsOf (m[(size_t) done - 1]));
                    EXPECT_EQ (bitsOf (gain), bitsOf (g[(size_t) done - 1]));
                }

                // The samples done, of the channels given, as the formula gives them; the rest untouched.
                std::uint32_t donePeak = peakBefore;
                for (int ch = 0; ch < 2; ++ch)
                    for (size_t i = 0; i < (size_t) n; ++i)
                    {
                        const bool written = ch < numChannels && (int) i < done;
                        ASSERT_EQ (bitsOf (wet[ch][i]), bitsOf (written ? expected[ch][i] : original[ch][i])) << "channel " << ch << ", sample " << i;
                        if (written)
                            donePeak = std::max (donePeak, bitsOf (expected[ch][i]) & 0x7fffffffu);
                    }
                EXPECT_EQ (peak, donePeak);
                if (n >= kernel.lanes && r.gainStep != 1.5f * ulpAt (1.0f))
                {
                    EXPECT_GT (done, 0) << "the lanes stopped at once on a ramp they can take";
                }
            }
}
#endif
