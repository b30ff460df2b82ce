#include "dsp/Compressor.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(_M_X64)
 #include <emmintrin.h>
 #define KDV_SSE2_STEREO 1
#else
 #define KDV_SSE2_STEREO 0
#endif

namespace dyn
{

double staticCurveDb (double levelDb, double thresholdDb, double ratio, double kneeDb) noexcept
{
    const double over = levelDb - thresholdDb;
    const double slope = 1.0 / ratio - 1.0;

    if (2.0 * over < -kneeDb)
        return 0.0;

    if (kneeDb > 0.0 && 2.0 * std::abs (over) <= kneeDb)
    {
        const double x = over + kneeDb / 2.0;
        return slope * x * x / (2.0 * kneeDb);
    }

    return slope * over;
}

namespace
{

// The exponent of a detector period's attack or release step: -hop / (the time in samples).
double timeExponent (double hop, float ms, double sampleRate) noexcept
{
    return -hop / (static_cast<double> (ms) * sampleRate * 0.001);
}

void copyCoefficients (const Compressor::HighPassCoefficients& from, Biquad& to) noexcept
{
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
}

// Per-block constants of the sample loop.
struct BlockConstants
{
    double makeupGain;
    double smoothing;   // 1 - a of the 1 ms one-pole
    double attackStep;  // 1 - exp (eAtt)
    double releaseStep; // 1 - exp (eRel)
    double link;
    double oneMinusLink;
    double thresholdDb, ratio, kneeDb;
};

// The end of a detector period: the gain in dB moves towards the static curve at the period's
// peak (linked over the channels), by the attack or the release step, and the peak restarts.
template <int numChannels>
inline void endPeriod (double (&peak)[2], double (&gainDb)[2], const BlockConstants& k,
                       double attackStep, double releaseStep) noexcept
{
    const double linked = numChannels == 2 ? std::max (peak[0], peak[1]) : peak[0];
    double lastEnv = 0.0, lastG = 0.0;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const double env = peak[ch] * k.oneMinusLink + k.link * linked;

        // Linked channels (the default) usually share the envelope: the same value gives the
        // same curve value, so the second channel's log is skipped.
        double g = lastG;

        if (ch == 0 || ! (env == lastEnv))
        {
            const double levelDb = 20.0 * std::log10 (std::max (env, 1e-6));
            g = staticCurveDb (levelDb, k.thresholdDb, k.ratio, k.kneeDb);
            lastEnv = env;
            lastG = g;
        }

        const double step = gainDb[ch] > g ? attackStep : releaseStep;

        gainDb[ch] += (g - gainDb[ch]) * step;
        peak[ch] = 0.0;
    }
}

// The sample loop, specialised on the channel count and on whether the side-chain filter
// runs, so the per-sample work has no branches but the period end.
template <int numChannels, bool filtered>
void runCompressor (Compressor& c, float* const* channels, int numSamples, const BlockConstants& k) noexcept
{
    // The state lives in locals for the loop (written back at the end), so it stays in
    // registers instead of going through memory on every sample.
    Biquad filter = c.sidechainFilter;
    double gainDb[2] { c.gainDb[0], c.gainDb[1] };
    double peak[2] { c.detectorPeak[0], c.detectorPeak[1] };
    double applied[2] { c.appliedGain[0], c.appliedGain[1] };
    int counter = c.hopCounter;
    const int hopSize = c.hopSize;

    // 10^(gainDb / 20) x make-up changes only when gainDb does (once per detector period) or
    // the make-up does, so it is computed then instead of per sample or per block; the value
    // is the same.
    double target[2] { c.target[0], c.target[1] };

    double gainLinear[2] { c.gainLinear[0], c.gainLinear[1] };

    if (c.targetChannels < numChannels)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (c.gainChannels <= ch)
                gainLinear[ch] = std::pow (10.0, gainDb[ch] / 20.0);
            target[ch] = gainLinear[ch] * k.makeupGain;
        }

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            double d = static_cast<double> (channels[ch][i]);

            if constexpr (filtered)
                d = filter.process (ch, d);

            peak[ch] = std::max (std::abs (d), peak[ch]);
        }

        if (++counter >= hopSize)
        {
            endPeriod<numChannels> (peak, gainDb, k, k.attackStep, k.releaseStep);

            // Channels whose gains agree (linked ones mostly do) share one pow.
            gainLinear[0] = std::pow (10.0, gainDb[0] / 20.0);
            target[0] = gainLinear[0] * k.makeupGain;

            if (numChannels == 2)
            {
                const bool same = gainDb[1] == gainDb[0];
                gainLinear[1] = same ? gainLinear[0] : std::pow (10.0, gainDb[1] / 20.0);
                target[1] = same ? target[0] : gainLinear[1] * k.makeupGain;
            }

            counter = 0;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            applied[ch] += (target[ch] - applied[ch]) * k.smoothing;
            channels[ch][i] = static_cast<float> (static_cast<double> (channels[ch][i]) * applied[ch]);
        }
    }

    c.sidechainFilter = filter;
    c.hopCounter = counter;
    c.targetChannels = std::max (c.targetChannels, numChannels);
    c.gainChannels = std::max (c.gainChannels, numChannels);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        c.gainLinear[ch] = gainLinear[ch];
        c.gainDb[ch] = gainDb[ch];
        c.detectorPeak[ch] = peak[ch];
        c.appliedGain[ch] = applied[ch];
        c.target[ch] = target[ch];
    }
}

#if KDV_SSE2_STEREO
// runCompressor<2, filtered> with the left and right states side by side in one register: the
// lanes do that loop's scalar operations in its order (the period end stays scalar), so the
// bits are the same, with half the instructions for the out-of-order core to get through.
template <bool filtered>
void runCompressorStereo (Compressor& c, float* const* channels, int numSamples, const BlockConstants& k) noexcept
{
    const Biquad& design = c.sidechainFilter;
    const __m128d b0 = _mm_set1_pd (design.b0), b1 = _mm_set1_pd (design.b1), b2 = _mm_set1_pd (design.b2);
    const __m128d a1 = _mm_set1_pd (design.a1), a2 = _mm_set1_pd (design.a2);
    __m128d s1 = _mm_loadu_pd (c.sidechainFilter.s1), s2 = _mm_loadu_pd (c.sidechainFilter.s2);

    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128d smoothing = _mm_set1_pd (k.smoothing);
    __m128d peak = _mm_loadu_pd (c.detectorPeak);
    __m128d applied = _mm_loadu_pd (c.appliedGain);

    double gainDb[2] { c.gainDb[0], c.gainDb[1] };
    int counter = c.hopCounter;
    const int hopSize = c.hopSize;

    double target[2] { c.target[0], c.target[1] };

    double gainLinear[2] { c.gainLinear[0], c.gainLinear[1] };

    if (c.targetChannels < 2)
        for (int ch = 0; ch < 2; ++ch)
        {
            if (c.gainChannels <= ch)
                gainLinear[ch] = std::pow (10.0, gainDb[ch] / 20.0);
            target[ch] = gainLinear[ch] * k.makeupGain;
        }

    __m128d targets = _mm_loadu_pd (target);
    float* const left = channels[0];
    float* const right = channels[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
        __m128d d = x;

        if constexpr (filtered)
        {
            d = _mm_add_pd (_mm_mul_pd (b0, x), s1);
            s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, d)), s2);
            s2 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, d));
        }

        // std::max (|d|, peak) keeps |d| unless peak is greater; so does maxpd (peak, |d|).
        peak = _mm_max_pd (peak, _mm_andnot_pd (signBit, d));

        if (++counter >= hopSize)
        {
            double peaks[2];
            _mm_storeu_pd (peaks, peak);
            endPeriod<2> (peaks, gainDb, k, k.attackStep, k.releaseStep);
            peak = _mm_loadu_pd (peaks);

            const bool same = gainDb[1] == gainDb[0];
            gainLinear[0] = std::pow (10.0, gainDb[0] / 20.0);
            gainLinear[1] = same ? gainLinear[0] : std::pow (10.0, gainDb[1] / 20.0);
            target[0] = gainLinear[0] * k.makeupGain;
            target[1] = same ? target[0] : gainLinear[1] * k.makeupGain;
            targets = _mm_loadu_pd (target);

            counter = 0;
        }

        applied = _mm_add_pd (applied, _mm_mul_pd (_mm_sub_pd (targets, applied), smoothing));
        const __m128 y = _mm_cvtpd_ps (_mm_mul_pd (x, applied));
        _mm_store_ss (left + i, y);
        _mm_store_ss (right + i, _mm_shuffle_ps (y, y, 1));
    }

    _mm_storeu_pd (c.sidechainFilter.s1, s1);
    _mm_storeu_pd (c.sidechainFilter.s2, s2);
    _mm_storeu_pd (c.detectorPeak, peak);
    _mm_storeu_pd (c.appliedGain, applied);
    c.hopCounter = counter;
    c.targetChannels = 2;
    c.gainChannels = 2;

    for (int ch = 0; ch < 2; ++ch)
    {
        c.gainLinear[ch] = gainLinear[ch];
        c.gainDb[ch] = gainDb[ch];
        c.target[ch] = target[ch];
    }
}
#endif

// The period in progress when the grid moves holds audio from before a jump. It is closed as
// a short period of its own rather than dropped (that audio would never reach the detector:
// nothing at all when every block is a jump) or carried into the first period at the new
// place (whose peak would then depend on where the transport came from, and two bounces of
// the same region would no longer null).
void closeInterruptedPeriod (Compressor& c, int numChannels, const BlockConstants& k, double eAtt, double eRel) noexcept
{
    if (c.hopCounter <= 0)
        return;

    // A period of hopCounter samples moves the gain as far as that much time does with the
    // same attack and release time constants.
    const double fraction = static_cast<double> (c.hopCounter) / static_cast<double> (c.hopSize);
    const double attackStep = 1.0 - std::exp (eAtt * fraction);
    const double releaseStep = 1.0 - std::exp (eRel * fraction);

    if (numChannels == 2)
        endPeriod<2> (c.detectorPeak, c.gainDb, k, attackStep, releaseStep);
    else
        endPeriod<1> (c.detectorPeak, c.gainDb, k, attackStep, releaseStep);
}

} // namespace

void Compressor::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    hopSize = std::max (1, static_cast<int> (std::lround (sampleRate / 1000.0)));
    hopCounter = 0;
    pendingPhase = -1;
    cachedSidechainHz = -1.0f;
    attack = {};
    release = {};
    cachedMakeupDb = 0.0f;
    makeupGain = 1.0; // 10^(0/20)
    smoothing = 1.0 - std::exp (-1.0 / (0.001 * sampleRate));
    targetChannels = 0;
    gainChannels = 0;

    for (int ch = 0; ch < 2; ++ch)
    {
        gainDb[ch] = 0.0;
        detectorPeak[ch] = 0.0;
        appliedGain[ch] = 1.0;
    }

    sidechainFilter.reset();
}

void Compressor::tabulate (const std::vector<float>& attackMs, const std::vector<float>& releaseMs,
                           const std::vector<float>& sidechainHz)
{
    const double hop = static_cast<double> (hopSize);
    const auto stepOf = [&] (float ms) { return 1.0 - std::exp (timeExponent (hop, ms, sampleRate)); };
    attackSteps.build (attackMs, stepOf);
    releaseSteps.build (releaseMs, stepOf);
    sidechainDesigns.build (sidechainHz, [&] (float hz)
    {
        Biquad design;
        design.setHighPass (sampleRate, static_cast<double> (hz));
        return HighPassCoefficients { design.b0, design.b1, design.b2, design.a1, design.a2 };
    });
    tabulatedRate = sampleRate;
}

void Compressor::alignPeriods (std::int64_t nextSample) noexcept
{
    const auto hop = static_cast<std::int64_t> (hopSize);
    pendingPhase = static_cast<int> (((nextSample % hop) + hop) % hop);
}


namespace
{
double makeupGainOf (float makeupDb) noexcept
{
    return std::pow (10.0, static_cast<double> (makeupDb) / 20.0);
}
} // namespace

void Compressor::tabulateMakeup (const std::vector<float>& makeupDb)
{
    makeupGains.build (makeupDb, makeupGainOf);
}

void Compressor::setMakeup (float makeupDb, bool onSteps) noexcept
{
    if (makeupDb != cachedMakeupDb)
    {
        cachedMakeupDb = makeupDb;
        const auto* gain = onSteps ? makeupGains.find (makeupDb) : nullptr;
        makeupGain = gain != nullptr ? *gain : makeupGainOf (makeupDb);
        targetChannels = 0;
    }
}

void Compressor::process (float* const* channels, int numChannels, int numSamples, const CompParams& params) noexcept
{
    const int nc = std::min (numChannels, 2);

    if (numSamples > 0 && nc > 0)
    {
        const bool filtered = params.sidechainHz >= 20.0f;

        const bool tabulated = tabulatedRate == sampleRate;

        if (filtered && std::abs (params.sidechainHz - cachedSidechainHz) > 0.01f)
        {
            if (const auto* design = tabulated ? sidechainDesigns.find (params.sidechainHz) : nullptr)
                copyCoefficients (*design, sidechainFilter);
            else
                sidechainFilter.setHighPass (sampleRate, static_cast<double> (params.sidechainHz));

            cachedSidechainHz = params.sidechainHz;
        }

        const double hop = static_cast<double> (hopSize);
        const auto update = [&] (TimeStep& t, float ms, const GridTable<double>& steps)
        {
            if (ms == t.ms) // a NaN never matches: such a time is computed on every block, as before
                return;
            t.ms = ms;
            const auto* step = tabulated ? steps.find (ms) : nullptr;
            t.step = step != nullptr ? *step : 1.0 - std::exp (timeExponent (hop, ms, sampleRate));
        };
        update (attack, params.attackMs, attackSteps);
        update (release, params.releaseMs, releaseSteps);

        setMakeup (params.makeupDb);

        BlockConstants k {};
        k.makeupGain = makeupGain;
        k.smoothing = smoothing;
        k.attackStep = attack.step;
        k.releaseStep = release.step;
        k.link = static_cast<double> (params.link);
        k.oneMinusLink = static_cast<double> (1.0f - params.link);
        k.thresholdDb = static_cast<double> (params.thresholdDb);
        k.ratio = static_cast<double> (params.ratio);
        k.kneeDb = static_cast<double> (params.kneeDb);

        if (pendingPhase >= 0)
        {
            closeInterruptedPeriod (*this, nc, k, timeExponent (hop, attack.ms, sampleRate),
                                    timeExponent (hop, release.ms, sampleRate));
            targetChannels = 0; // the gain may have moved
            gainChannels = 0;
            hopCounter = pendingPhase;
            pendingPhase = -1;
        }

        if (nc == 2)
        {
           #if KDV_SSE2_STEREO
            if (filtered) runCompressorStereo<true> (*this, channels, numSamples, k);
            else          runCompressorStereo<false> (*this, channels, numSamples, k);
           #else
            if (filtered) runCompressor<2, true> (*this, channels, numSamples, k);
            else          runCompressor<2, false> (*this, channels, numSamples, k);
           #endif
        }
        else
        {
            if (filtered) runCompressor<1, true> (*this, channels, numSamples, k);
            else          runCompressor<1, false> (*this, channels, numSamples, k);
        }
    }

    lastGainReductionDb = nc == 2 ? static_cast<float> (std::min (gainDb[1], gainDb[0]))
                                  : static_cast<float> (gainDb[0]);
}

} // namespace dyn
