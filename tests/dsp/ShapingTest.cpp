#include "dsp/Shaping.h"

#include "Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using dyn::shaping::tape;
using dyn::shaping::warm;

namespace
{

const float g = float (std::pow (10.0, 4.0 / 20.0)); // the stage's 4 dB drive

using dyn::shaping::Kernel;

// The block kernels this machine runs: the scalar one everywhere, and the vector ones up to the
// widest its CPU has. Never empty, so the block tests always test something.
std::vector<Kernel> blockKernels()
{
    std::vector<Kernel> kernels;
    for (int k = 0; k <= int (dyn::shaping::cpuKernel()); ++k)
        kernels.push_back (Kernel (k));
    return kernels;
}

const char* kernelName (Kernel kernel)
{
    return kernel == Kernel::sixteenLanes ? "sixteen lanes" : kernel == Kernel::sixteenLanesExact ? "sixteen lanes exact"
         : kernel == Kernel::eightLanes ? "eight lanes" : kernel == Kernel::fourLanes ? "four lanes" : "scalar";
}

// A dense sweep over the range that matters.
std::vector<float> sweep()
{
    std::vector<float> xs;
    for (float x = -12.0f; x <= 12.0f; x += 1.0f / 4096.0f)
        xs.push_back (x);
    return xs;
}

double ulpsApart (float a, float b)
{
    const double unit = double (std::nextafter (std::max (std::abs (a), std::abs (b)), INFINITY))
                        - double (std::max (std::abs (a), std::abs (b)));
    return std::abs (double (a) - double (b)) / unit;
}

} // namespace

TEST (Shaping, CurvesHaveUnitSlopeAndTheirNamedLimits)
{
    struct Case { float (*curve) (float, float); float x, expected, tolerance; };

    const Case cases[] = {
        { tape, 1.0f, 0.478f, 1e-3f }, { tape, -1.0f, -0.478f, 1e-3f },
        { tape, 1e6f, 1.0f / g, 1e-5f }, { tape, -1e30f, -1.0f / g, 1e-5f },
        { warm, 1.0f, 0.473f, 1e-3f }, { warm, -1.0f, -0.749f, 1e-3f },
        { warm, 1e6f, 1.0f / (g * (1.0f + std::tanh (0.25f))), 1e-5f },
        { warm, -1e6f, -1.0f / (g * (1.0f - std::tanh (0.25f))), 1e-5f },
        // Slope 1 at zero (Warm within the float rounding of its biased tanh near 0.245).
        { tape, 1e-5f, 1e-5f, 1e-9f }, { warm, -1e-5f, -1e-5f, 2e-8f },
        { tape, 0.0f, 0.0f, 0.0f }, { warm, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.curve (c.x, g), c.expected, c.tolerance) << c.x;

    // However loud, Tape never leaves +-1/g (about 0.631).
    for (float x : { 2.0f, 50.0f, 1e10f, std::numeric_limits<float>::max() })
    {
        EXPECT_LE (std::abs (tape (x, g)), 0.631f);
        EXPECT_EQ (tape (-x, g), -tape (x, g)) << "odd symmetry";
    }
}

// The block functions evaluate four samples at a time with vector tanh/atan, which differ from
// the scalar functions by a few units in the last place (ulp); every other operation is the
// scalar formula's own, in the same order. Tape's result keeps that relative error. Warm
// subtracts tanh(0.25) from a tanh near 0.245, so near zero the difference is one of the
// tanh's ulps carried through, not one of the (much finer) result's. The error is therefore
// measured in ulps of the tanh value (scaled by the curve's divisor) for Warm, and in ulps of
// the result for Tape. Bounds are the largest differences measured over the sweep below with
// glibc 2.36's libmvec, plus one ulp of headroom.
constexpr double maxUlpTape = 4.0;
constexpr double maxUlpWarm = 4.0; // 2.2 on four and eight lanes, 3.0 on sixteen

TEST (Shaping, BlockCurvesMatchTheScalarFormulasWithinTheStatedBound)
{
    // A dense sweep over the range that matters, plus extremes; odd lengths and unaligned
    // starts exercise the vector tail.
    auto xs = sweep();

    for (float x : { 0.0f, -0.0f, 1e-30f, -1e-30f, 1e-8f, 100.0f, -100.0f, 1e20f, -1e20f,
                     std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() })
        xs.push_back (x);

    xs.push_back (0.5f);

    auto ulpOf = [] (float x) { return double (std::nextafter (std::abs (x), INFINITY)) - double (std::abs (x)); };
    const float t0 = std::tanh (0.25f);
    const double warmDivisor = double (g * (1.0f - t0 * t0));

    struct Curve
    {
        const char* name;
        void (*block) (float*, int, float, Kernel) noexcept;
        float (*scalar) (float, float);
        double bound;
    };

    for (const auto kernel : blockKernels())
    for (const auto c : { Curve { "tape", dyn::shaping::shapeTape, tape, maxUlpTape },
                          Curve { "warm", dyn::shaping::shapeWarm, warm, maxUlpWarm } })
    {
        SCOPED_TRACE (kernelName (kernel));
        const bool isWarm = c.scalar == warm;
        // The scalar kernel is the formula itself, sample by sample: not one bit apart.
        const double bound = kernel == Kernel::scalar ? 0.0 : c.bound;

        for (size_t offset : { size_t (0), size_t (1), size_t (3) })
        {
            std::vector<float> y (xs.begin() + std::ptrdiff_t (offset), xs.end());
            c.block (y.data(), int (y.size()), g, kernel);

            double worst = 0.0;
            float worstAt = 0.0f;

            for (size_t i = 0; i < y.size(); ++i)
            {
                const float x = xs[i + offset];
                const float expected = c.scalar (x, g);
                const double unit = isWarm ? std::max (ulpOf (std::tanh (g * x + 0.25f)) / warmDivisor, ulpOf (expected))
                                           : ulpOf (expected);
                const double d = std::abs (double (y[i]) - double (expected)) / unit;

                if (d > worst)
                {
                    worst = d;
                    worstAt = x;
                }

                if (! isWarm)
                {
                    ASSERT_LE (std::abs (y[i]), 1.0f / g) << "Tape stays within +-1/g at x = " << x;
                }
            }

            EXPECT_LE (worst, bound) << c.name << ": worst at x = " << worstAt;
            ::testing::Test::RecordProperty (std::string (c.name) + (kernel == Kernel::sixteenLanes ? "_16" : kernel == Kernel::sixteenLanesExact ? "_16x" : kernel == Kernel::eightLanes ? "_8" : kernel == Kernel::fourLanes ? "_4" : "_1")
                                                 + "_max_ulp_offset_" + std::to_string (offset), std::to_string (worst));
        }
    }
}

// Where a block ends must not matter: a stream shaped in pieces of any length (tails of every
// size) gives the bits of the same stream shaped whole, on every kernel.
TEST (Shaping, BlockCutsDoNotChangeASingleBit)
{
    const auto xs = sweep();
    std::mt19937 random (16);
    std::uniform_int_distribution<size_t> length (1, 37);

    for (const auto kernel : blockKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        for (auto* shape : { dyn::shaping::shapeTape, dyn::shaping::shapeWarm })
        {
            auto whole = xs, pieces = xs;
            shape (whole.data(), int (whole.size()), g, kernel);

            for (size_t start = 0; start < pieces.size();)
            {
                const auto n = std::min (length (random), pieces.size() - start);
                shape (pieces.data() + start, int (n), g, kernel);
                start += n;
            }

            ASSERT_EQ (whole, pieces) << (shape == dyn::shaping::shapeTape ? "tape" : "warm");
        }
    }
}

// What a CPU without AVX2 computes (four lanes throughout) against an AVX2 CPU (eight) or an
// AVX-512 one (sixteen): the vector functions' differences, bounded per oversampled sample.
// The bound is the largest difference over this sweep with glibc 2.36's libmvec, plus one ulp
// of headroom.
constexpr double maxUlpBetweenKernels = 5.0; // 4.0 measured: Tape, four lanes against sixteen

TEST (Shaping, VectorKernelsDifferByAtMostTheStatedBound)
{
    const auto kernels = blockKernels();

    if (kernels.size() < 3)
        GTEST_SKIP() << "this CPU runs only one vector kernel";

    // As against the scalar formulas: Warm in ulps of the tanh value carried through the
    // curve's subtraction, Tape in ulps of the result.
    const auto xs = sweep();
    const float t0 = std::tanh (0.25f);
    const double warmDivisor = double (g * (1.0f - t0 * t0));
    auto ulpOf = [] (float x) { return double (std::nextafter (std::abs (x), INFINITY)) - double (std::abs (x)); };

    for (auto* shape : { dyn::shaping::shapeTape, dyn::shaping::shapeWarm })
    for (size_t a = 1; a < kernels.size(); ++a)
    for (size_t b = a + 1; b < kernels.size(); ++b)
    {
        auto first = xs, second = xs;
        shape (first.data(), int (first.size()), g, kernels[a]);
        shape (second.data(), int (second.size()), g, kernels[b]);

        double worst = 0.0;
        size_t differing = 0;

        for (size_t i = 0; i < first.size(); ++i)
        {
            if (shape == dyn::shaping::shapeWarm)
            {
                const double unit = std::max (ulpOf (std::tanh (g * xs[i] + 0.25f)) / warmDivisor,
                                              ulpOf (std::max (std::abs (first[i]), std::abs (second[i]))));
                worst = std::max (worst, std::abs (double (first[i]) - double (second[i])) / unit);
            }
            else
            {
                worst = std::max (worst, ulpsApart (first[i], second[i]));
            }

            differing += first[i] != second[i] ? 1u : 0u;
        }

        const auto name = std::string (shape == dyn::shaping::shapeTape ? "tape" : "warm") + ", "
                        + kernelName (kernels[a]) + " against " + kernelName (kernels[b]);
        EXPECT_LE (worst, maxUlpBetweenKernels) << name;
        ::testing::Test::RecordProperty (name + ": max ulp", std::to_string (worst));
        ::testing::Test::RecordProperty (name + ": samples differing", std::to_string (differing));
    }
}

namespace
{

float fromBits (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// Every 4093rd bit pattern of all 2^32 (a prime stride, so the low mantissa bits vary too),
// plus, with both signs, the places where glibc's functions change path: the tanh's first
// table row (below about 2^-5), its row boundaries, its last row (10 and above) and its scalar
// fallback (from about 2^127: huge values, infinities, NaNs with payloads); the atan's switch
// to 1/x at 1; zeros, denormals, the smallest and largest normals.
std::vector<float> edgesAndAStrideOfAllFloats()
{
    std::vector<std::uint32_t> bits;
    for (std::uint64_t b = 0; b < (std::uint64_t (1) << 32); b += 4093)
        bits.push_back (std::uint32_t (b));

    for (std::uint32_t edge : { 0x00000000u, 0x00000001u, 0x007fffffu, 0x00800000u, 0x3cf7ffffu, 0x3cf80000u,
                                0x3d000000u, 0x3d07ffffu, 0x3d080000u, 0x3f7fffffu, 0x3f800000u, 0x3f800001u,
                                0x411fffffu, 0x41200000u, 0x41200001u, 0x7effffffu, 0x7f000000u, 0x7f07ffffu,
                                0x7f080000u, 0x7f7fffffu, 0x7f800000u, 0x7f800001u, 0x7fc00000u, 0x7fc12345u,
                                0x7fffffffu })
    {
        bits.push_back (edge);
        bits.push_back (edge | 0x80000000u);
    }

    std::vector<float> xs;
    for (auto b : bits)
        xs.push_back (fromBits (b));
    xs.resize ((xs.size() + 15) / 16 * 16, 0.0f);
    return xs;
}

} // namespace

// The sixteen-lane transcriptions of glibc's eight-lane tanhf and atanf against those functions
// themselves: the same bits on every input, NaN payloads included, with and without
// flush-to-zero and denormals-are-zero (the processor shapes with both on). A one-off run over
// all 2^32 inputs found no difference either (README, "Performance: the plug-in's DSP").
TEST (Shaping, ExactSixteenLanesAreTheEightLaneFunctionsBitForBit)
{
    using dyn::shaping::VectorFunction;
    const auto xs = edgesAndAStrideOfAllFloats();
    std::vector<float> expected (xs.size()), actual (xs.size());
    const int n = int (xs.size());

    if (! dyn::shaping::evaluate (VectorFunction::tanh, Kernel::eightLanes, xs.data(), expected.data(), n)
        || ! dyn::shaping::evaluate (VectorFunction::tanh, Kernel::sixteenLanesExact, xs.data(), actual.data(), n))
        GTEST_SKIP() << "this CPU lacks AVX-512F, or AVX2 and FMA";

    for (const bool flushed : { false, true })
    for (const auto function : { VectorFunction::tanh, VectorFunction::atan })
    {
        std::unique_ptr<juce::ScopedNoDenormals> ftz;
        if (flushed)
            ftz = std::make_unique<juce::ScopedNoDenormals>();

        std::fill (expected.begin(), expected.end(), 0.0f);
        std::fill (actual.begin(), actual.end(), 1.0f);
        dyn::shaping::evaluate (function, Kernel::eightLanes, xs.data(), expected.data(), n);
        dyn::shaping::evaluate (function, Kernel::sixteenLanesExact, xs.data(), actual.data(), n);

        size_t differing = 0;
        for (size_t i = 0; i < xs.size(); ++i)
        {
            if (bitsOf (actual[i]) != bitsOf (expected[i]) && differing++ < 5)
                ADD_FAILURE() << (function == VectorFunction::tanh ? "tanh" : "atan") << (flushed ? " (FTZ/DAZ)" : "")
                              << " of bits 0x" << std::hex << bitsOf (xs[i]) << ": 0x" << bitsOf (actual[i])
                              << ", eight lanes give 0x" << bitsOf (expected[i]);
        }
        EXPECT_EQ (differing, 0u);
    }
}

// The whole curves on the exact sixteen lanes against the eight-lane path, bit for bit, at
// several drives: the sweep, loud samples whose tanh input takes glibc's scalar fallback, infinities, a NaN, and
// an odd length for the padded tail.
TEST (Shaping, ExactSixteenLanesShapeAsTheEightLanePath)
{
    if (dyn::shaping::cpuKernel() < Kernel::sixteenLanesExact)
        GTEST_SKIP() << "this CPU lacks AVX-512F, or AVX2 and FMA";

    auto xs = sweep();
    xs.insert (xs.begin() + 5, -0.0f); // among ordinary samples, in a vector without special lanes
    for (float x : { 1e30f, -1e30f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e-40f, -0.0f })
        xs.push_back (x);
    xs.push_back (0.5f);

    // The stage's drive, and others: other divisors, other tanh and atan inputs.
    for (const float drive : { g, 1.0f, 0.25f, 16.0f })
    for (auto* shape : { dyn::shaping::shapeTape, dyn::shaping::shapeWarm })
    {
        auto eight = xs, sixteen = xs;
        shape (eight.data(), int (eight.size()), drive, Kernel::eightLanes);
        shape (sixteen.data(), int (sixteen.size()), drive, Kernel::sixteenLanesExact);

        for (size_t i = 0; i < xs.size(); ++i)
            ASSERT_EQ (bitsOf (sixteen[i]), bitsOf (eight[i])) << (shape == dyn::shaping::shapeTape ? "tape" : "warm")
                                                               << " at x = " << xs[i] << ", drive " << drive;
    }
}
