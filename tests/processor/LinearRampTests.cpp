// cp::LinearRamp against juce::SmoothedValue<float, Linear>, whose ramps the processor's mix and
// output gain used before: the same bits on every sample, whether taken one by one, with fill()
// or two at once, through new targets mid-ramp, ramps that end inside a stretch, jumps and resets.

#include "LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using JuceRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}
} // namespace

TEST (LinearRamp, GivesJucesLinearSmoothedValuesBitForBit)
{
    for (const double rampSeconds : { 0.02, 0.0, 1.0 / 48000.0, 2.0 / 48000.0 })
    {
        std::mt19937 rng (9);
        std::uniform_real_distribution<float> value (-3.0f, 3.0f);
        std::uniform_int_distribution<int> length (0, 1500), action (0, 9);

        JuceRamp theirs[2];
        cp::LinearRamp ours[2];
        for (int r = 0; r < 2; ++r)
        {
            theirs[r].reset (48000.0, rampSeconds);
            ours[r].reset (48000.0, rampSeconds);
        }

        std::vector<float> a (1500), b (1500);

        for (int step = 0; step < 3000; ++step)
        {
            const int r = step % 2;
            const int n = length (rng);
            SCOPED_TRACE ("ramp " + std::to_string (rampSeconds) + " s, step " + std::to_string (step));

            switch (action (rng))
            {
                case 0: case 1: case 2: // a new target, often mid-ramp
                {
                    const float v = action (rng) == 0 ? theirs[r].getTargetValue() : value (rng);
                    theirs[r].setTargetValue (v);
                    ours[r].setTargetValue (v);
                    break;
                }
                case 3:
                {
                    const float v = value (rng);
                    theirs[r].setCurrentAndTargetValue (v);
                    ours[r].setCurrentAndTargetValue (v);
                    break;
                }
                case 4: // one by one
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (bitsOf (ours[r].getNextValue()), bitsOf (theirs[r].getNextValue())) << "sample " << i;
                    break;
                case 5: case 6: // a stretch at once
                    ours[r].fill (a.data(), n);
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (bitsOf (a[(size_t) i]), bitsOf (theirs[r].getNextValue())) << "sample " << i;
                    break;
                default: // both ramps at once
                    cp::LinearRamp::fillBoth (ours[0], a.data(), ours[1], b.data(), n);
                    for (int i = 0; i < n; ++i)
                    {
                        ASSERT_EQ (bitsOf (a[(size_t) i]), bitsOf (theirs[0].getNextValue())) << "sample " << i;
                        ASSERT_EQ (bitsOf (b[(size_t) i]), bitsOf (theirs[1].getNextValue())) << "sample " << i;
                    }
                    break;
            }

            ASSERT_EQ (ours[r].isSmoothing(), theirs[r].isSmoothing());
            ASSERT_EQ (bitsOf (ours[r].getTargetValue()), bitsOf (theirs[r].getTargetValue()));
        }
    }
}
