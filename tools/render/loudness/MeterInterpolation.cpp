#include "loudness/MeterInterpolation.h"

#include <algorithm>
#include <cmath>

namespace render
{
// ITU-R BS.1770-4, Annex 2: the four phases of the 4x interpolation filter.
const float annex2Phases[4][12] {
    {  0.0017089843750f,  0.0109863281250f, -0.0196533203125f,  0.0332031250000f, -0.0594482421875f,  0.1373291015625f,
       0.9721679687500f, -0.1022949218750f,  0.0476074218750f, -0.0266113281250f,  0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f,  0.0292968750000f, -0.0517578125000f,  0.0891113281250f, -0.1665039062500f,  0.4650878906250f,
       0.7797851562500f, -0.2003173828125f,  0.1015625000000f, -0.0582275390625f,  0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f,  0.0330810546875f, -0.0582275390625f,  0.1015625000000f, -0.2003173828125f,  0.7797851562500f,
       0.4650878906250f, -0.1665039062500f,  0.0891113281250f, -0.0517578125000f,  0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f,  0.0148925781250f, -0.0266113281250f,  0.0476074218750f, -0.1022949218750f,  0.9721679687500f,
       0.1373291015625f, -0.0594482421875f,  0.0332031250000f, -0.0196533203125f,  0.0109863281250f,  0.0017089843750f },
};

namespace
{
    constexpr double pi = 3.14159265358979323846;

    double sinc (double t) { return std::abs (t) < 1.0e-12 ? 1.0 : std::sin (pi * t) / (pi * t); }

    // The point `fraction` of a sample after the sample listenerDelay back, from the samples
    // `from` to `to` after that one (negative: before it), weighted by kernel (offset of the
    // point from the sample).
    template <typename Kernel>
    InterpolationPhase phaseAt (double fraction, int from, int to, bool normalise, Kernel kernel)
    {
        InterpolationPhase p;
        p.first = listenerDelay - to; // the newest sample used, counted back from the newest
        p.count = to - from + 1;
        double sum = 0.0;
        double c[32] {};
        for (int j = 0; j < p.count; ++j)
        {
            const int d = to - j; // the sample d after the one listenerDelay back
            c[j] = kernel (fraction - d);
            sum += c[j];
        }
        for (int j = 0; j < p.count; ++j)
            p.c[j] = (float) (normalise ? c[j] / sum : c[j]);
        return p;
    }

    std::vector<InterpolationPhase> annex2()
    {
        std::vector<InterpolationPhase> phases;
        for (const auto& phase : annex2Phases)
        {
            InterpolationPhase p;
            p.count = 12;
            std::copy (phase, phase + 12, p.c);
            phases.push_back (p);
        }
        return phases;
    }

    std::vector<InterpolationPhase> listener()
    {
        std::vector<InterpolationPhase> phases;

        // Annex 2: its phase p, on x[n - k], lies between x[n - 6] and x[n - 5].
        for (auto p : annex2())
        {
            p.first = listenerDelay - 6;
            phases.push_back (p);
        }

        for (const double fraction : { 0.25, 0.5, 0.75 })
        {
            // libebur128: sinc(m / 4) times a Hann window over m = -24 .. 24 (quarter samples), unnormalised.
            phases.push_back (phaseAt (fraction, -5, 6, false, [] (double t)
            {
                const double j = 4.0 * t + 24.0;
                return j < 0.0 || j > 48.0 ? 0.0 : sinc (t) * 0.5 * (1.0 - std::cos (2.0 * pi * j / 48.0));
            }));

            // swresample upsampling: 32 taps, the centre 15 from the first, a Kaiser window
            // (beta 9) over them, each phase normalised to unit gain at DC.
            phases.push_back (phaseAt (fraction, -15, 16, true, [] (double t)
            {
                const double w = t / 16.0;
                return sinc (t) * std::cyl_bessel_i (0.0, 9.0 * std::sqrt (std::max (0.0, 1.0 - w * w)));
            }));
        }
        return phases;
    }
}

// Designed once, under the guard of a function's static: std::cyl_bessel_i goes through
// lgamma, which writes the global signgam, so two threads must not design them at once.
const std::vector<InterpolationPhase>& annex2Interpolation()
{
    static const auto once = annex2();
    return once;
}

const std::vector<InterpolationPhase>& listenerInterpolation()
{
    static const auto once = listener();
    return once;
}

float largestInterpolationGain (const std::vector<InterpolationPhase>& phases)
{
    float largest = 0.0f;
    for (const auto& p : phases)
    {
        float sum = 0.0f;
        for (int j = 0; j < p.count; ++j)
            sum += std::abs (p.c[j]);
        largest = std::max (largest, sum);
    }
    return largest;
}

int interpolationSpan (const std::vector<InterpolationPhase>& phases)
{
    int span = 1;
    for (const auto& p : phases)
        span = std::max (span, p.first + p.count);
    return span;
}

} // namespace render
