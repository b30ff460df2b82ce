#pragma once

#include <vector>

namespace render
{

/** One phase of a true-peak meter's interpolation filter, as a plain FIR on the samples:
    y[n] = sum over j < count of c[j] * x[n - first - j]. */
struct InterpolationPhase
{
    int first = 0;
    int count = 0;
    float c[32] {};
};

/** ITU-R BS.1770-4 Annex 2's 4x interpolation filter: the four outputs for input sample n
    are the sums over k of annex2Phases[p][k] * x[n - k], p = 0 to 3 (they lie about x[n - 6]). */
extern const float annex2Phases[4][12];

/** Annex 2's four phases, as InterpolationPhases. */
const std::vector<InterpolationPhase>& annex2Interpolation();

/** Every point the true-peak meters in common use read between two samples: Annex 2's
    filter, libebur128's (a 49-tap Hann-windowed sinc, 4x at 48 kHz) and ffmpeg's ebur128
    filter's (swresample's 32-tap Kaiser-windowed sinc, beta 9, to 192 kHz). The largest of
    them is what a listener's meter reads: each differs from an ideal interpolation most
    near half the sample rate, each in its own way, and a limiter that holds one of them at
    its ceiling leaves the others over it on full-band material.

    Aligned to one window of `listenerWindow` samples: every point lies between the samples
    `listenerDelay` and `listenerDelay - 1` back, and no phase reaches further back than
    the window. */
const std::vector<InterpolationPhase>& listenerInterpolation();
constexpr int listenerWindow = 48;
constexpr int listenerDelay = listenerWindow / 2;

/** The largest gain any of `phases` can give: the largest sum of its coefficients' magnitudes. */
float largestInterpolationGain (const std::vector<InterpolationPhase>& phases);

/** How far back the furthest tap of `phases` reaches, plus one: the samples it needs. */
int interpolationSpan (const std::vector<InterpolationPhase>& phases);

} // namespace render
