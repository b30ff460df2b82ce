#include "dsp/Shaping.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using dyn::shaping::tape;
using dyn::shaping::warm;

namespace
{

const float g = float (std::pow (10.0, 4.0 / 20.0)); // the stage's 4 dB drive

// Distance in units in the last place (ordered bit patterns, so it works across zero).
std::int64_t ulpDistance (float a, float b)
{
    auto ordered = [] (float x)
    {
        const auto u = std::int64_t (dsptest::bits (x));
        return u & 0x80000000 ? -(u & 0x7fffffff) : u;
    };

    return std::abs (ordered (a) - ordered (b));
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

// The block functions may evaluate four samples at a time with vector maths; they are held to
// the scalar formulas within this many units in the last place (the largest difference
// measured over the sweep below).
constexpr std::int64_t maxUlpTape = 0;
constexpr std::int64_t maxUlpWarm = 0;

TEST (Shaping, BlockCurvesMatchTheScalarFormulas)
{
    // A dense sweep over the range that matters, plus extremes; odd length and an unaligned
    // start exercise any vector tail.
    std::vector<float> xs;

    for (float x = -12.0f; x <= 12.0f; x += 1.0f / 4096.0f)
        xs.push_back (x);

    for (float x : { 0.0f, -0.0f, 1e-30f, -1e-30f, 1e-8f, 100.0f, -100.0f, 1e20f, -1e20f,
                     std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() })
        xs.push_back (x);

    xs.push_back (0.5f);

    struct Curve { void (*block) (float*, int, float) noexcept; float (*scalar) (float, float); std::int64_t bound; };

    for (const auto c : { Curve { dyn::shaping::shapeTape, tape, maxUlpTape }, Curve { dyn::shaping::shapeWarm, warm, maxUlpWarm } })
    {
        for (size_t offset : { size_t (0), size_t (1), size_t (3) })
        {
            std::vector<float> y (xs.begin() + std::ptrdiff_t (offset), xs.end());
            c.block (y.data(), int (y.size()), g);

            std::int64_t worst = 0;
            float worstAt = 0.0f;

            for (size_t i = 0; i < y.size(); ++i)
            {
                const float expected = c.scalar (xs[i + offset], g);
                const auto d = ulpDistance (y[i], expected);

                if (d > worst)
                {
                    worst = d;
                    worstAt = xs[i + offset];
                }
            }

            EXPECT_LE (worst, c.bound) << "worst at x = " << worstAt;
        }
    }
}
