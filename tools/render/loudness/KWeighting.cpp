/*
 * Turns a sample rate into both filters' coefficients, each normalised by its own a0 so that
 * callers can take the leading denominator term as 1.
 */
#include "loudness/KWeighting.h"

#include <cmath>

namespace render
{

KWeighting KWeighting::forRate (long rate) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const double fs = (double) rate;
    KWeighting w {};
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        // Prewarps the corner frequency; k is positive and finite only while f0 is under half the
        // rate, so above about 3364 Hz.
        const double k = std::tan (pi * f0 / fs);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        // Gain is 1 at DC and vh, about 1.585, at half the rate.
        w.shelfB0 = (vh + vb * k / q + k * k) / a0;
        w.shelfB1 = 2.0 * (k * k - vh) / a0;
        w.shelfB2 = (vh - vb * k / q + k * k) / a0;
        w.shelfA1 = 2.0 * (k * k - 1.0) / a0;
        w.shelfA2 = (1.0 - k / q + k * k) / a0;
    }
    {
        // Numerator 1, -2, 1 unscaled, as in the standard.
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (pi * f0 / fs);
        const double a0 = 1.0 + k / q + k * k;
        // Only the denominator is divided by a0; SteppedLowPass relies on that numerator.
        w.highPassA1 = 2.0 * (k * k - 1.0) / a0;
        w.highPassA2 = (1.0 - k / q + k * k) / a0;
    }
    return w;
}

} // namespace render
