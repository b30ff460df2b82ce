#pragma once

#include "RampAdditions.h"

#include <algorithm>
#include <cmath>

namespace cp
{

/** juce::SmoothedValue<float, ValueSmoothingTypes::Linear>'s ramp with the same arithmetic, so
    the same value on every sample, plus fill(): the values of many samples at once, its chain
    of additions computed in vector lanes and checked to the bit (RampAdditions.h). */
class LinearRamp
{
public:
    void reset (double sampleRate, double rampLengthInSeconds) noexcept
    {
        stepsToTarget = (int) std::floor (rampLengthInSeconds * sampleRate);
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float newValue) noexcept
    {
        target = current = newValue;
        countdown = 0;
    }

    void setTargetValue (float newValue) noexcept
    {
        if (newValue == target)
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (newValue);
            return;
        }

        target = newValue;
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getTargetValue() const noexcept { return target; }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }

    /** The next `n` values, as n calls of getNextValue would give them. */
    void fill (float* out, int n) noexcept
    {
        int i = 0;

        if (countdown > 0)
        {
            // The ramp adds its step while the countdown stays above zero, then lands on the target.
            const int adding = std::min (n, countdown - 1);
            current = ramp::addInLanes (out, adding, current, step);
            i = adding;
            countdown -= adding;

            if (i < n)
            {
                countdown = 0;
                current = target;
                out[i++] = target;
            }
        }

        std::fill (out + i, out + n, target);
    }

    /** How many of the next samples add the step (before the one that lands on the target). */
    int additionsLeft() const noexcept { return countdown > 1 ? countdown - 1 : 0; }
    float currentValue() const noexcept { return current; }
    float stepSize() const noexcept { return step; }

    /** Moves the ramp on by n of its additions that a caller did itself (at most
        additionsLeft()), the last of which gave `last`. */
    void tookAdditions (int n, float last) noexcept
    {
        countdown -= n;
        current = last;
    }

    /** fill() of two ramps, the same values as a.fill (outA, n) and b.fill (outB, n). */
    static void fillBoth (LinearRamp& a, float* outA, LinearRamp& b, float* outB, int n) noexcept
    {
        a.fill (outA, n);
        b.fill (outB, n);
    }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};

} // namespace cp
