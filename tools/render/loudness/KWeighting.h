#pragma once

namespace render
{

/** The two filters of BS.1770's K-weighting for one sample rate: the pre-filter (a high
    shelf, numerator shelfB*, denominator 1, shelfA*) then the RLB high-pass (numerator
    1, -2, 1, denominator 1, highPassA*), designed by the bilinear transform from the
    analogue prototypes behind the standard's 48 kHz coefficients, as libebur128 designs
    them. `rate` is in whole hertz. */
struct KWeighting
{
    double shelfB0, shelfB1, shelfB2, shelfA1, shelfA2;
    double highPassA1, highPassA2;

    static KWeighting forRate (long rate) noexcept;
};

} // namespace render
