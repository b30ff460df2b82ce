#pragma once

namespace dyn
{

// One second-order section for up to two channels, transposed direct form II in double
// precision. The default coefficients pass the signal unchanged.
class Biquad
{
public:
    // Butterworth high-pass (Q = 1/sqrt 2); the cutoff is limited to 5 Hz ... 0.45 x rate.
    // Leaves the state alone, so a redesign while running does not click.
    void setHighPass (double sampleRate, double cutoffHz);

    double process (int channel, double x) noexcept
    {
        const double y = b0 * x + s1[channel];
        s1[channel] = b1 * x - a1 * y + s2[channel];
        s2[channel] = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1[2] = { 0.0, 0.0 };
    double s2[2] = { 0.0, 0.0 };
};

} // namespace dyn
