// The loudness finish's record of a render and its prediction, against the real thing: the
// true-peak limiter run on the gained audio and measured by libebur128. The prediction must
// land within a stated bound of the real loudness, light and heavy limiting alike; the peaks
// it records must drive the limiter exactly as detecting them does; and the gain search must
// find the target on loudness curves that bend, flatten or stop short.

#include "loudness/GainSearch.h"
#include "loudness/KWeightedLoudness.h"
#include "loudness/LimiterRecord.h"
#include "loudness/TruePeakLimiter.h"
#include "HashNoise.h"
#include "PlanarEbur128.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
constexpr double ceiling = -1.0;
// How far the prediction may be from the finished file: the 0.05 LU past which the renderer
// corrects a finish, so on these signals it never needs to (the largest misses, near 0.045,
// come with 30 dB more gain than the target needs).
constexpr double predictionBoundLu = 0.05;

using kdvtest::Planar;
using kdvtest::noise;

struct Signal
{
    const char* name;
    int channels;
    std::function<float (int ch, int i)> sample;
};

const Signal signals[] {
    { "SpeechLikeBursts", 1, [] (int, int i)
      { return 0.3f * noise (0, i) * (float) std::abs (std::sin (pi * 4.3 * i / rate)) * ((i / 24000) % 5 != 4 ? 1.0f : 0.05f); } },
    { "DenseNoiseAndBass", 2, [] (int ch, int i)
      { return 0.4f * noise (ch, i) + 0.3f * (float) std::sin (2.0 * pi * 55.0 * i / rate); } },
    { "DrumLikeHits", 2, [] (int ch, int i)
      {
          const int t = i % 24000;
          return (float) (0.8 * std::exp (-t / 3000.0) * std::sin (2.0 * pi * 60.0 * t / rate) + 0.3 * std::exp (-t / 400.0) * noise (ch, i));
      } },
    { "HitsOverAQuietBed", 2, [] (int ch, int i) // needs some 25 dB of limiting to reach -16 LUFS
      { return (i % 96000 < 1440 ? 0.95f * noise (ch, i) : 0.0f) + 0.01f * (float) std::sin (2.0 * pi * 220.0 * i / rate); } },
};

void PrintTo (const Signal& s, std::ostream* os) { *os << s.name; }

Planar makeSignal (const Signal& s, int frames)
{
    Planar x ((size_t) s.channels, std::vector<float> ((size_t) frames));
    for (int ch = 0; ch < s.channels; ++ch)
        for (int i = 0; i < frames; ++i)
            x[(size_t) ch][(size_t) i] = s.sample (ch, i);
    return x;
}

std::vector<const float*> starts (const Planar& x, int offset)
{
    std::vector<const float*> p;
    for (const auto& channel : x)
        p.push_back (channel.data() + offset);
    return p;
}

struct Record
{
    std::vector<render::LimiterRecordStep> steps;
    std::vector<float> peaks;
    double renderedLufs = 0.0;
    std::int64_t frames = 0;
    int channels = 0;

    render::LoudnessAtGain predict (double gainDb) const
    {
        size_t next = 0;
        const render::LimiterRecordSource source = [&] (render::LimiterRecordStep* out, int capacity)
        {
            const auto n = std::min ((size_t) capacity, steps.size() - next);
            std::copy (steps.begin() + (long) next, steps.begin() + (long) (next + n), out);
            next += n;
            return (int) n;
        };
        return render::predictLimitedLufs (source, frames, channels, rate, ceiling, gainDb);
    }
};

// Recorded in uneven chunks, as the renderer's writer hands them over.
Record record (const Planar& x)
{
    Record r;
    render::LimiterRecorder recorder ((int) x.size(), rate, ceiling, 100.0,
                                      [&] (const render::LimiterRecordStep* s, int n) { r.steps.insert (r.steps.end(), s, s + n); },
                                      [&] (const float* p, int n) { r.peaks.insert (r.peaks.end(), p, p + n); });
    const int frames = (int) x[0].size();
    for (int start = 0, chunk = 1000; start < frames; start += chunk, chunk = chunk * 3 % 7001 + 1)
    {
        const int n = std::min (chunk, frames - start);
        recorder.add (starts (x, start).data(), n);
    }
    recorder.finish();
    r.renderedLufs = recorder.renderedLufs();
    r.frames = recorder.framesRecorded();
    r.channels = (int) x.size();
    return r;
}

// The finish as the renderer does it: gain, then the limiter, aligned and as long; with the
// recorded peaks, or detecting them.
Planar finish (const Planar& x, double gainDb, const std::vector<float>* knownPeaks)
{
    const int channels = (int) x.size();
    const int frames = (int) x[0].size();
    render::TruePeakLimiter limiter;
    limiter.prepare (rate, channels, ceiling);
    const int latency = limiter.latency();
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);

    Planar in ((size_t) channels, std::vector<float> ((size_t) (frames + latency), 0.0f));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            in[(size_t) ch][(size_t) i] = x[(size_t) ch][(size_t) i] * gain;

    Planar out = in;
    for (int start = 0; start < frames + latency; start += 4096)
    {
        const int n = std::min (4096, frames + latency - start);
        std::vector<float*> to;
        for (auto& channel : out)
            to.push_back (channel.data() + start);
        if (knownPeaks != nullptr)
            limiter.processWithPeaks (starts (in, start).data(), to.data(), channels, n, knownPeaks->data() + start, gain);
        else
            limiter.process (starts (in, start).data(), to.data(), channels, n);
    }
    for (auto& channel : out)
        channel.erase (channel.begin(), channel.begin() + latency);
    return out;
}

double ebur128Lufs (const Planar& x)
{
    double lufs = 0.0;
    ebur128_loudness_global (kdvtest::ebur128Of (x, rate, EBUR128_MODE_I).get(), &lufs);
    return lufs;
}

class LimiterRecordTable : public ::testing::TestWithParam<Signal> {};

TEST_P (LimiterRecordTable, PredictsTheFinishedLoudness)
{
    const auto x = makeSignal (GetParam(), 20 * (int) rate);
    const auto r = record (x);
    EXPECT_NEAR (r.renderedLufs, ebur128Lufs (x), 0.01);

    // From none of the limiter (30 dB under the gain to -16 LUFS) to far more than any target asks.
    for (double extraDb : { -30.0, 0.0, 6.0, 15.0, 30.0 })
    {
        const double gainDb = -16.0 - r.renderedLufs + extraDb;
        const double real = ebur128Lufs (finish (x, gainDb, &r.peaks));
        EXPECT_NEAR (r.predict (gainDb).lufs, real, predictionBoundLu) << "gain " << gainDb << " dB";
    }
}

TEST_P (LimiterRecordTable, RecordedPeaksLimitAsDetectingDoes)
{
    const auto x = makeSignal (GetParam(), 5 * (int) rate);
    const auto r = record (x);
    render::TruePeakLimiter limiter;
    limiter.prepare (rate, 1, ceiling);
    ASSERT_EQ (r.peaks.size(), x[0].size() + (size_t) limiter.latency()); // the latency's silence included

    // At unit gain the peaks are the detector's own: the same output, bit for bit.
    const auto detected = finish (x, 0.0, nullptr);
    const auto replayed = finish (x, 0.0, &r.peaks);
    for (size_t ch = 0; ch < x.size(); ++ch)
        EXPECT_EQ (std::memcmp (detected[ch].data(), replayed[ch].data(), detected[ch].size() * sizeof (float)), 0);

    // With a gain, only the rounding of the scaled peaks can differ: far under the 0.1 dB margin.
    const auto gained = finish (x, 12.0, nullptr);
    const auto gainedReplayed = finish (x, 12.0, &r.peaks);
    float worst = 0.0f;
    for (size_t ch = 0; ch < x.size(); ++ch)
        for (size_t i = 0; i < x[ch].size(); ++i)
            worst = std::max (worst, std::abs (gained[ch][i] - gainedReplayed[ch][i]));
    EXPECT_LT (worst, 1.0e-5f);
}

INSTANTIATE_TEST_SUITE_P (Signals, LimiterRecordTable, ::testing::ValuesIn (signals),
                          [] (const auto& param) { return std::string (param.param.name); });

struct Curve
{
    const char* name;
    std::function<double (double gainDb)> lufs;
    double expectedDb; // NaN: any gain that meets the target
};

const double anyGain = std::nan ("");

const Curve curves[] {
    { "Unlimited", [] (double g) { return -30.0 + g; }, 14.0 },
    { "FlatteningUnderTheLimiter", [] (double g) { return g < 10.0 ? -26.0 + g : -16.2 + 0.1 * (g - 10.0) - 0.2 * std::exp (10.0 - g); }, anyGain },
    { "DipsWhereTheGateMoves", [] (double g) { return g < 2.0 ? -18.3 + 0.05 * g : (g < 7.0 ? -23.0 : -23.0 + 0.7 * (g - 7.0)); }, anyGain },
    { "CannotReachTheTarget", [] (double g) { return -30.0 + 0.01 * g; }, 40.0 },
    { "SilenceAtEveryGain", [] (double) { return -HUGE_VAL; }, 40.0 },
};

void PrintTo (const Curve& c, std::ostream* os) { *os << c.name; }

class GainSearchTable : public ::testing::TestWithParam<Curve> {};

TEST_P (GainSearchTable, FindsTheTargetOrTheNearestEnd)
{
    const auto& curve = GetParam();
    int calls = 0;
    const auto counted = [&] (double g) { ++calls; return render::LoudnessAtGain { curve.lufs (g) }; };
    const double found = render::searchGainDb (counted, -16.0, 0.0, -10.0, 40.0, 0.01, 24);

    if (std::isnan (curve.expectedDb))
        EXPECT_NEAR (curve.lufs (found), -16.0, 0.01) << "at " << found << " dB";
    else
        EXPECT_NEAR (found, curve.expectedDb, 0.01);
    EXPECT_LE (calls, 24);
}

INSTANTIATE_TEST_SUITE_P (Curves, GainSearchTable, ::testing::ValuesIn (curves),
                          [] (const auto& param) { return std::string (param.param.name); });

} // namespace
