/*
 * Keeps one running peak over all channels and calls. Each add() runs the channels in turn through
 * the shared scratch buffer, with each channel's history carrying its last samples into the next
 * call, so a stream can arrive in pieces of varying length.
 */
#include "loudness/TruePeakMeter.h"

#include "loudness/TruePeakMeterLoops.h"

namespace render
{
#if KDV_RENDER_AVX_KERNELS
namespace detail
{
    float truePeakChannelAvx2 (const std::vector<InterpolationPhase>& interpolation, int past, float bound, bool passOver,
                               float truePeak, float* history, float* scratch, const float* in, int numFrames);
}
#endif

// Only a reference to `filters` is kept, so the vector must outlive the meter. The history length
// follows from it: 11 samples for Annex 2's 12 taps, 39 for listenerInterpolation(), whose
// furthest phase spans 40.
TruePeakMeter::TruePeakMeter (int numChannels, bool passOverQuietStretches, const std::vector<InterpolationPhase>& filters,
                              bool wideLanes)
    : interpolation (filters),
     #if KDV_RENDER_AVX_KERNELS
      eightLanes (wideLanes && __builtin_cpu_supports ("avx2")),
     #else
      eightLanes (wideLanes && false),
     #endif
      past (interpolationSpan (filters) - 1),
      // A margin over the bound, so float rounding in the filter can never make a passed-over
      // stretch the one that would have set the peak.
      bound (largestInterpolationGain (filters) * 1.0001f),
      passOver (passOverQuietStretches),
      history ((size_t) numChannels, std::vector<float> ((size_t) past, 0.0f))
{
}

void TruePeakMeter::add (const float* const* channels, int numFrames)
{
    scratch.resize ((size_t) (past + numFrames));

    for (size_t ch = 0; ch < history.size(); ++ch)
    {
        float* const h = history[ch].data();
       #if KDV_RENDER_AVX_KERNELS
        if (eightLanes)
        {
            // The peak found so far goes in and comes back raised, so a loud channel lets later
            // ones pass over more stretches.
            truePeak = detail::truePeakChannelAvx2 (interpolation, past, bound, passOver, truePeak, h, scratch.data(), channels[ch], numFrames);
            continue;
        }
       #endif
        truePeak = truepeak::addChannel (interpolation, past, bound, passOver, truePeak, h, scratch.data(), channels[ch], numFrames);
    }
}

} // namespace render
