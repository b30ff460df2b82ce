/*
 * Computes the high-pass coefficients that the header's per-sample recursion uses, and separately
 * clears that recursion's two state values per channel.
 */
#include "dsp/Biquad.h"

#include <algorithm>
#include <cmath>

namespace dyn
{

void Biquad::setHighPass (double sampleRate, double cutoffHz)
{
    // Keeping fc below half the rate (21.6 kHz at 48 kHz) holds w0 under pi, so alpha stays
    // positive and the filter stable.
    const double fc = cutoffHz < 5.0 ? 5.0 : std::min (cutoffHz, 0.45 * sampleRate);
    const double w0 = 2.0 * 3.14159265358979323846 * fc / sampleRate;
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / std::sqrt (2.0);
    const double a0 = 1.0 + alpha;

    // b0 + b1 + b2 is zero, so a constant input decays to silence.
    b0 = 0.5 * (1.0 + c) / a0;
    b1 = -(1.0 + c) / a0;
    b2 = b0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

void Biquad::reset() noexcept
{
    s1[0] = s1[1] = 0.0;
    s2[0] = s2[1] = 0.0;
}

} // namespace dyn
