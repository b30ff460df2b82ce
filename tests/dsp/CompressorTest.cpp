#include "dsp/Compressor.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace
{

// Feeds a stereo signal through the compressor in blocks; returns the reported gain change
// after each block.
std::vector<float> run (dyn::Compressor& c, std::vector<float>& left, std::vector<float>& right,
                        int blockSize, const dyn::CompParams& p, int numChannels = 2)
{
    std::vector<float> reports;

    for (size_t start = 0; start < left.size(); start += static_cast<size_t> (blockSize))
    {
        // Both pointers are formed whatever numChannels says, so right must be as long as left
        // even in a mono run.
        float* chans[] = { left.data() + start, right.data() + start };
        c.process (chans, numChannels, std::min (blockSize, static_cast<int> (left.size() - start)), p);
        reports.push_back (c.lastGainReductionDb);
    }

    return reports;
}

dyn::Compressor prepared (double sampleRate)
{
    dyn::Compressor c;
    c.prepare (sampleRate);
    return c;
}

// The compressor's per-sample arithmetic written out literally (10^(x/20) per sample and
// channel), to hold the unit's faster loop to the same bits.
struct ReferenceCompressor
{
    double sampleRate = 48000.0;
    // hop is not derived from sampleRate. Whoever changes the rate must set the matching period
    // too, such as 44 for 44100 Hz.
    int hop = 48, counter = 0;
    // An active cutoff is at least 20 Hz, so -1 makes the first one differ and forces a design.
    float cached = -1.0f;
    double gainDb[2] {}, peak[2] {}, applied[2] { 1.0, 1.0 };
    dyn::Biquad filter;

    void process (float* const* ch, int nc, int n, const dyn::CompParams& p)
    {
        const double makeup = std::pow (10.0, (double) p.makeupDb / 20.0);
        // One-pole smoothing with a 1 ms time constant. At 48 kHz a is exp(-1/48), about 0.979, so
        // each sample covers some 2% of the way to the target gain.
        const double a = std::exp (-1.0 / (0.001 * sampleRate));
        const bool on = p.sidechainHz >= 20.0f;

        // The comparison is with the last designed cutoff, not the last requested one, so small
        // moves add up until they pass 0.01 Hz. While the filter is off, the old design is kept.
        if (on && std::abs (p.sidechainHz - cached) > 0.01f)
        {
            filter.setHighPass (sampleRate, (double) p.sidechainHz);
            cached = p.sidechainHz;
        }

        // The exponents cover a whole period because the gain in dB moves once per period. With 30
        // ms at 48 kHz this is -48 / 1440, which gives a step of 1 - exp(-1/30), about 3.3% of the
        // distance.
        const double eAtt = -hop / ((double) p.attackMs * sampleRate * 0.001);
        const double eRel = -hop / ((double) p.releaseMs * sampleRate * 0.001);

        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < nc; ++c)
            {
                // The detector must read the sample before the gain overwrites it further down, as
                // the audio is processed in place. The filtered value goes to the detector alone.
                const double d = on ? filter.process (c, (double) ch[c][i]) : (double) ch[c][i];
                peak[c] = std::max (std::abs (d), peak[c]);
            }

            if (++counter == hop)
            {
                const double linked = nc == 2 ? std::max (peak[0], peak[1]) : peak[0];

                for (int c = 0; c < nc; ++c)
                {
                    // Blends the channel's own peak with the louder one. With link 0.3 and peaks
                    // of 1.0 and 0.5, the second channel gets 0.5 x 0.7 + 0.3 x 1.0 = 0.65. The
                    // subtraction is done in float before widening, which matters for a match to
                    // the bit.
                    const double env = peak[c] * (double) (1.0f - p.link) + (double) p.link * linked;
                    // The floor of 1e-6 is -120 dB and keeps silence from reaching log10(0).
                    const double g = dyn::staticCurveDb (20.0 * std::log10 (std::max (env, 1e-6)),
                                                         p.thresholdDb, p.ratio, p.kneeDb);
                    // Gains are zero or negative, so a current gain above the target means more
                    // reduction is wanted and the attack applies. Otherwise the release does.
                    gainDb[c] += (g - gainDb[c]) * (1.0 - std::exp (gainDb[c] > g ? eAtt : eRel));
                    peak[c] = 0.0;
                }

                counter = 0;
            }

            for (int c = 0; c < nc; ++c)
            {
                // Runs after the period check, so the sample that completes a period already moves
                // towards the new gain. Make-up is part of the target and is smoothed along with
                // it.
                applied[c] += (std::pow (10.0, gainDb[c] / 20.0) * makeup - applied[c]) * (1.0 - a);
                ch[c][i] = (float) ((double) ch[c][i] * applied[c]);
            }
        }
    }
};

} // namespace

TEST (Compressor, StaticCurveAtAndInsideTheKnee)
{
    struct Case { double level, threshold, ratio, knee, expected; };

    // Beyond the knee the gain is (1/ratio - 1) x the overshoot: 10 dB over at 4:1 gives -0.75 x
    // 10 = -7.5. Inside it is (1/ratio - 1) x (overshoot + knee/2)^2 / (2 x knee): at the
    // threshold with 2:1 and 6 dB that is -0.5 x 9 / 12 = -0.375.
    const Case cases[] = {
        { -8.0, -18.0, 4.0, 0.0, -7.5 },       // hard knee, 10 dB over at 4:1
        { -18.0, -18.0, 4.0, 0.0, 0.0 },       // hard knee, exactly at the threshold
        { -18.0, -18.0, 2.0, 6.0, -0.375 },    // centre of the knee
        { -21.0, -18.0, 2.0, 6.0, 0.0 },       // lower knee edge
        { -30.0, -18.0, 2.0, 6.0, 0.0 },       // far below
        { -15.0, -18.0, 2.0, 6.0, -1.5 },      // upper knee edge equals the straight line
        { -16.5, -18.0, 2.0, 6.0, -0.84375 },  // inside: (0.5 - 1) x 4.5^2 / 12
        { 0.0, -18.0, 3.0, 6.0, -12.0 },       // the automatic make-up's cases at 0 dBFS ...
        { 0.0, -48.0, 20.0, 0.0, -45.6 },
        { 0.0, 0.0, 3.0, 6.0, -0.5 },
        { 0.0, -40.0, 1.0, 12.0, 0.0 },        // ratio 1 never changes the gain
    };

    for (const auto& c : cases)
    {
        const double g = dyn::staticCurveDb (c.level, c.threshold, c.ratio, c.knee);
        EXPECT_NEAR (g, c.expected, 1e-12) << c.level << " dB, T " << c.threshold << ", R " << c.ratio << ", W " << c.knee;
        EXPECT_LE (g, 0.0);
    }

    // Continuous at both knee edges.
    for (double edge : { -21.0, -15.0 })
        EXPECT_NEAR (dyn::staticCurveDb (edge - 1e-9, -18.0, 2.0, 6.0), dyn::staticCurveDb (edge + 1e-9, -18.0, 2.0, 6.0), 1e-8);
}

TEST (Compressor, DetectorPeriodIsOneMillisecondAndRunsAcrossCalls)
{
    struct Case { double sampleRate; int period; };

    for (const auto c : { Case { 44100.0, 44 }, Case { 48000.0, 48 }, Case { 96000.0, 96 } })
    {
        auto comp = prepared (c.sampleRate);
        EXPECT_EQ (comp.hopSize, c.period);

        // One-sample calls: the period must be counted across calls, and the gain moves only
        // when a period completes.
        const dyn::CompParams p;
        std::vector<int> changes;
        float last = 0.0f;

        // Counting from 1 makes i the number of samples fed so far, so a change is logged at
        // exactly the period length. Constant full scale keeps the gain moving at each period end.
        for (int i = 1; i <= 3 * c.period; ++i)
        {
            float x = 1.0f, y = 1.0f;
            float* chans[] = { &x, &y };
            comp.process (chans, 2, 1, p);

            if (comp.lastGainReductionDb != last)
                changes.push_back (i);

            last = comp.lastGainReductionDb;
        }

        EXPECT_EQ (changes, (std::vector<int> { c.period, 2 * c.period, 3 * c.period })) << c.sampleRate;
    }
}

TEST (Compressor, AttackAndReleaseFollowTheirTimeConstantsAndRecoveryIsReportedPerBlock)
{
    auto comp = prepared (48000.0);
    dyn::CompParams p; // -18 dB, 2:1, 6 dB knee: a 0 dBFS level wants -9 dB
    p.attackMs = 30.0f;
    p.releaseMs = 250.0f;

    // 30 ms of full scale: 1 - e^-1 of the way to -9 dB.
    std::vector<float> loud (48 * 30, 1.0f), loudR = loud;
    run (comp, loud, loudR, 480, p);
    // 1440 samples are 30 periods, each leaving exp(-1/30) of the distance, so exp(-1) remains and
    // the gain is about -5.69 dB.
    EXPECT_NEAR (comp.gainDb[0], -9.0 * (1.0 - std::exp (-1.0)), 1e-9);

    std::vector<float> more (48 * 470, 1.0f), moreR = more;
    run (comp, more, moreR, 480, p);
    const double settled = comp.gainDb[0];
    // After 500 ms in total, 9 x exp(-500/30) dB is left, about 5e-7, which is just inside the
    // tolerance.
    EXPECT_NEAR (settled, -9.0, 1e-6);

    // Silence in 10 ms blocks: the reported reduction shrinks by e^(-10/250) per block.
    std::vector<float> quiet (48 * 200, 0.0f), quietR = quiet;
    // The loud stretches filled whole periods, so silence begins on a boundary with no old peak in
    // the detector. The first report should be about -9 x exp(-0.04) = -8.65 dB.
    const auto reports = run (comp, quiet, quietR, 480, p);

    for (size_t k = 0; k < reports.size(); ++k)
        EXPECT_NEAR (reports[k], settled * std::exp (-10.0 * double (k + 1) / 250.0), 1e-5) << "block " << k;
}

TEST (Compressor, SpikeIsCaughtAtThePeriodEndAndMovesOneAttackStep)
{
    // The first, an inner and the last sample of a 48-sample period. All three must give the same
    // step at the same moment.
    for (int spikeAt : { 0, 10, 47 })
    {
        auto comp = prepared (48000.0);
        const dyn::CompParams p;
        std::vector<float> left (96, 0.0f), right (96, 0.0f);
        left[static_cast<size_t> (spikeAt)] = 1.0f;

        std::vector<float> reports;

        for (size_t i = 0; i < left.size(); ++i)
        {
            float* chans[] = { &left[i], &right[i] };
            comp.process (chans, 2, 1, p);
            reports.push_back (comp.lastGainReductionDb);
        }

        const double oneAttackStep = -9.0 * (1.0 - std::exp (-48.0 / (30.0 * 48.0)));

        // Index 46 is the 47th sample, one short of the period end, so nothing may have moved yet,
        // even with the spike at 0.
        EXPECT_EQ (reports[46], 0.0f) << spikeAt;
        EXPECT_NEAR (reports[47], oneAttackStep, 1e-6) << spikeAt;
        EXPECT_GT (reports[95], reports[47]) << "the next, silent period releases";
    }
}

// A jump of the timeline closes the period in progress as a short one: a spike gathered before
// it still moves the gain, by the attack step of the time gathered; then the grid starts
// at the new phase. Every block being a jump (blocks shorter than a period) still compresses.
TEST (Compressor, AMoveOfTheGridClosesThePeriodInProgressWithoutLosingIt)
{
    const dyn::CompParams p;
    const double fullStep = -9.0 * (1.0 - std::exp (-48.0 / (30.0 * 48.0)));
    // A period cut short after 30 samples earns a smaller step, -9 x (1 - exp(-30/1440)), about
    // -0.19 dB against -0.30 dB for a full one.
    const double stepOf30 = -9.0 * (1.0 - std::exp (-30.0 / (30.0 * 48.0)));

    auto comp = prepared (48000.0);
    std::vector<float> left (30, 0.0f), right (30, 0.0f);
    left[20] = 1.0f;
    run (comp, left, right, 30, p);
    EXPECT_EQ (comp.lastGainReductionDb, 0.0f) << "no period has ended yet";

    comp.alignPeriods (48 * 1000 + 40); // 8 samples before a period boundary
    std::vector<float> silence (8, 0.0f), silenceRight (8, 0.0f);
    // Blocks of one sample show the gain right after the jump, before the 8 samples up to the
    // boundary complete the next period.
    const auto reports = run (comp, silence, silenceRight, 1, p);

    EXPECT_NEAR (reports.front(), stepOf30, 1e-6) << "closed at the jump, 30 samples long";
    EXPECT_GT (reports.back(), reports.front()) << "the first period at the new place ends on the boundary";

    // Blocks of 32 that each begin with a move of the grid to the same place.
    auto stuck = prepared (48000.0);
    // 32 samples never fill a period of 48, so if a jump merely dropped the count, the gain would
    // stay at 0. Closing at each jump gives 29 short steps, about -4.3 dB in all, well past the
    // limit of ten full steps.
    for (int block = 0; block < 30; ++block)
    {
        std::vector<float> loud (32, 1.0f), loudRight (32, 1.0f);
        stuck.alignPeriods (0);
        run (stuck, loud, loudRight, 32, p);
    }
    EXPECT_LT (stuck.lastGainReductionDb, 10.0f * (float) fullStep);
}

TEST (Compressor, LinkedChannelsShareTheGainUnlinkedDoNot)
{
    for (float link : { 1.0f, 0.0f })
    {
        auto comp = prepared (48000.0);
        dyn::CompParams p;
        p.link = link;

        auto left = dsptest::sine (4800, 48000.0, 1000.0, 0.9);
        // -60 dBFS lies far below the lower knee edge, so this channel asks for no reduction of
        // its own. Unlinked, its gain therefore stays at exactly 0 dB and 1.0, which permits exact
        // comparisons.
        auto right = dsptest::sine (4800, 48000.0, 1000.0, 0.001);
        run (comp, left, right, 256, p);

        EXPECT_LT (comp.gainDb[0], -3.0);

        if (link == 1.0f)
        {
            EXPECT_EQ (comp.gainDb[1], comp.gainDb[0]);
            EXPECT_EQ (comp.appliedGain[1], comp.appliedGain[0]);
        }
        else
        {
            EXPECT_EQ (comp.gainDb[1], 0.0) << "a quiet right channel is left alone";
            EXPECT_EQ (comp.appliedGain[1], 1.0);
        }

        EXPECT_EQ (comp.lastGainReductionDb, (float) comp.gainDb[0]) << "the larger reduction is reported";
    }
}

TEST (Compressor, RatioOnePassesAudioBitForBitAndMakeUpAloneSettles)
{
    // At -60 dB the noise is far over the threshold, at 0 dB mostly around or below it. The active
    // side-chain filter also shows that its output does not leak into the audio.
    for (float threshold : { -60.0f, 0.0f })
    {
        auto comp = prepared (44100.0);
        dyn::CompParams p;
        p.ratio = 1.0f;
        p.thresholdDb = threshold;
        p.sidechainHz = 120.0f;

        auto left = dsptest::noise (5000, 2.0f, 7);
        auto right = dsptest::noise (5000, 2.0f, 8);
        const auto inL = left, inR = right;
        run (comp, left, right, 333, p);

        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (dsptest::bits (left[i]), dsptest::bits (inL[i])) << i;
            ASSERT_EQ (dsptest::bits (right[i]), dsptest::bits (inR[i])) << i;
        }

        EXPECT_EQ (comp.lastGainReductionDb, 0.0f);
    }

    auto comp = prepared (48000.0);
    dyn::CompParams p;
    p.ratio = 1.0f;
    p.makeupDb = 6.0f;
    std::vector<float> left (960, 0.25f), right = left;
    run (comp, left, right, 960, p);
    EXPECT_NEAR (left.back() / 0.25, std::pow (10.0, 6.0 / 20.0), 1e-6) << "settled within 20 ms of 1 ms smoothing";
    // The first sample has covered only about 2% of the way from 1.0 to 1.995, which is a gain
    // near 1.02.
    EXPECT_LT (left.front() / 0.25, 1.05) << "the make-up is smoothed in, not stepped";
}

TEST (Compressor, SideChainFilterSwitchesOnAt20HzAndSparesBass)
{
    const double fs = 48000.0;
    auto bassHeavy = [fs]
    {
        auto x = dsptest::sine (48000, fs, 50.0, 0.9);
        const auto hi = dsptest::sine (48000, fs, 2000.0, 0.05);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] += hi[i];

        return x;
    };

    auto reductionWith = [&] (float hz, dyn::Compressor* out = nullptr)
    {
        auto comp = prepared (fs);
        dyn::CompParams p;
        p.sidechainHz = hz;
        auto left = bassHeavy(), right = bassHeavy();
        run (comp, left, right, 512, p);

        // Hands out a copy of the unit after the run, so the caller can look at its filter and
        // cached cutoff.
        if (out != nullptr)
            *out = comp;

        return left;
    };

    dyn::Compressor at19, at20;
    const auto off = reductionWith (0.0f);
    const auto out19 = reductionWith (19.0f, &at19);
    const auto out20 = reductionWith (20.0f, &at20);
    const auto out300 = reductionWith (300.0f);

    EXPECT_EQ (out19, off) << "below 20 Hz the detector sees the full band";
    EXPECT_EQ (at19.cachedSidechainHz, -1.0f);
    EXPECT_EQ (at19.sidechainFilter.s1[0], 0.0) << "an off filter is not run";

    dyn::Biquad expected;
    expected.setHighPass (fs, 20.0);
    EXPECT_EQ (at20.cachedSidechainHz, 20.0f);
    EXPECT_EQ (at20.sidechainFilter.b0, expected.b0);
    EXPECT_EQ (at20.sidechainFilter.a1, expected.a1);
    EXPECT_NE (out20, off);

    // Less reduction (a louder output) when the detector ignores the bass.
    const int tail = 4800;
    // At 300 Hz the filter cuts the 50 Hz tone from 0.9 to about 0.025. With the 0.05 treble, the
    // detector then peaks near -22.5 dB, under the -21 dB knee edge, so hardly any reduction is
    // left.
    EXPECT_GT (dsptest::rms (out300.data() + out300.size() - tail, tail),
               1.5 * dsptest::rms (off.data() + off.size() - tail, tail));
}

TEST (Compressor, SideChainRedesignsOnlyBeyondAHundredthOfAHertz)
{
    auto comp = prepared (48000.0);
    dyn::CompParams p;
    std::vector<float> left (64, 0.1f), right = left;

    p.sidechainHz = 300.0f;
    run (comp, left, right, 64, p);
    const double b0At300 = comp.sidechainFilter.b0;

    // 0.005 Hz away is within the tolerance, so both the cached cutoff and the coefficients must
    // stay those of 300 Hz.
    p.sidechainHz = 300.005f;
    run (comp, left, right, 64, p);
    EXPECT_EQ (comp.cachedSidechainHz, 300.0f);
    EXPECT_EQ (comp.sidechainFilter.b0, b0At300);

    p.sidechainHz = 301.0f;
    run (comp, left, right, 64, p);
    dyn::Biquad at301;
    at301.setHighPass (48000.0, 301.0);
    EXPECT_EQ (comp.cachedSidechainHz, 301.0f);
    EXPECT_EQ (comp.sidechainFilter.b0, at301.b0);
    EXPECT_EQ (comp.sidechainFilter.a2, at301.a2);

    // Switching off and back on at the same cutoff keeps the design.
    p.sidechainHz = 0.0f;
    run (comp, left, right, 64, p);
    EXPECT_EQ (comp.cachedSidechainHz, 301.0f);
}

// The tables of a parameter's steps: a point finds its own value, anything else nothing.
TEST (Compressor, GridTableFindsExactlyItsPoints)
{
    std::vector<float> points;
    for (int k = 0; k <= 990; ++k)
        points.push_back (1.0f + 0.1f * (float) k); // as a parameter's steps are made

    dyn::GridTable<double> table;
    table.build (points, [] (float x) { return 2.0 * (double) x; });

    for (const float x : points)
    {
        const auto* found = table.find (x);
        ASSERT_NE (found, nullptr) << x;
        EXPECT_EQ (*found, 2.0 * (double) x);
    }

    for (const float x : { std::nextafter (21.0f, 0.0f), 1.05f, 0.9f, 100.1f, std::nanf (""), -INFINITY })
        EXPECT_EQ (table.find (x), nullptr) << x;
}

// The smallest tables: empty (never built, built from no points, cleared) finds nothing, not
// even 0 or the default bounds; a single point finds itself and nothing beside it.
TEST (Compressor, GridTableEmptyOrOfOnePoint)
{
    const auto twice = [] (float x) { return 2.0 * (double) x; };
    dyn::GridTable<double> never, none, cleared, one;
    none.build ({}, twice);
    cleared.build ({ 0.0f, 1.0f }, twice);
    cleared.clear();
    one.build ({ 0.5f }, twice);

    for (const auto* table : { &never, &none, &cleared })
        for (const float x : { 0.0f, -0.0f, -1.0f, 0.5f, 1.0f })
            EXPECT_EQ (table->find (x), nullptr) << x;

    ASSERT_NE (one.find (0.5f), nullptr);
    EXPECT_EQ (*one.find (0.5f), 1.0);
    for (const float x : { std::nextafter (0.5f, 0.0f), std::nextafter (0.5f, 1.0f), 0.0f, 1.5f })
        EXPECT_EQ (one.find (x), nullptr) << x;
}

// A manual make-up's gain found in the table of its steps is the gain computed; make-ups off
// the steps (the auto make-up's share added), tried in the table or not, are computed.
TEST (Compressor, TabulatedMakeupGivesTheComputedGains)
{
    std::vector<float> steps;
    for (int k = 0; k <= 240; ++k)
        steps.push_back (0.1f * (float) k);

    dyn::Compressor tabulated, plain;
    tabulated.tabulateMakeup (steps);
    ASSERT_NE (tabulated.makeupGains.find (steps[73]), nullptr);

    auto makeups = steps;
    for (const float x : { 7.43219f, std::nextafter (2.4f, 3.0f), 24.05f, 0.0001f, 0.0f, 12.0f })
        makeups.push_back (x);

    for (const float db : makeups)
        for (const bool onSteps : { true, false })
        {
            tabulated.setMakeup (db, onSteps);
            plain.setMakeup (db, onSteps);
            const double expected = std::pow (10.0, (double) db / 20.0);
            EXPECT_EQ (tabulated.makeupGain, expected) << db;
            EXPECT_EQ (plain.makeupGain, expected) << db;
        }
}

// With and without tables of the times and side-chain frequencies in use (some of them on the
// tables, some between their points).
TEST (Compressor, MatchesTheLiteralPerSampleArithmeticBitForBit)
{
    // Settings that change every block, or hold for a few blocks (where the unit reuses what
    // it computed from them); 1 or 2 channels, or mono and stereo blocks in turn (0); the
    // times and side-chain frequencies computed, or from tables.
    for (bool tabulated : { false, true })
    for (int hold : { 1, 4 })
    for (int channels : { 1, 2, 0 })
    {
        SCOPED_TRACE (tabulated ? "tabulated" : "computed");

        dyn::Compressor comp;
        comp.prepare (44100.0);

        if (tabulated)
        {
            std::vector<float> attack, release, sidechain;
            for (int k = 0; k < 3; ++k) attack.push_back (1.0f + 20.0f * (float) k);
            for (int k = 0; k < 3; ++k) release.push_back (20.0f + 300.0f * (float) k); // not 920
            for (int k = 0; k <= 1000; ++k) sidechain.push_back ((float) k);
            comp.tabulate (attack, release, sidechain);
            ASSERT_NE (comp.attackSteps.find (21.0f), nullptr);
            ASSERT_NE (comp.sidechainDesigns.find (150.0f), nullptr);
        }
        ReferenceCompressor ref;
        ref.sampleRate = 44100.0;
        ref.hop = 44;

        auto left = dsptest::noise (44100, 1.5f, 11);
        auto right = dsptest::noise (44100, 0.5f, 12);
        auto refL = left, refR = right;

        std::mt19937 rng (5);
        std::uniform_int_distribution<int> blockLen (1, 700);
        const float sidechain[] = { 0.0f, 150.0f, 150.004f, 19.9f, 800.0f };
        const float link[] = { 1.0f, 0.0f, 0.3f };

        int start = 0;

        for (int block = 0; start < (int) left.size(); ++block)
        {
            const int step = block / hold;
            dyn::CompParams p;
            p.thresholdDb = -30.0f + float (step % 7) * 4.0f;
            p.ratio = 1.0f + float (step % 5) * 3.0f;
            // The times and the make-up also hold for some steps and change on others.
            p.attackMs = 1.0f + float ((step / 2) % 3) * 20.0f;
            p.releaseMs = 20.0f + float ((step / 3) % 4) * 300.0f;
            p.kneeDb = float (step % 3) * 6.0f;
            p.makeupDb = float ((step / 2) % 4) - 1.5f;
            p.link = link[step % 3];
            p.sidechainHz = sidechain[step % 5];

            const int numChannels = channels != 0 ? channels : 1 + (block / 3) % 2;
            const int n = std::min (blockLen (rng), (int) left.size() - start);
            float* chans[] = { left.data() + start, right.data() + start };
            float* refChans[] = { refL.data() + start, refR.data() + start };
            comp.process (chans, numChannels, n, p);
            ref.process (refChans, numChannels, n, p);
            start += n;

            // The double states too: a step off in the detector or the smoother moves the gain
            // by far less than a float's step, and would show in the output only rarely.
            for (int c = 0; c < numChannels; ++c)
            {
                ASSERT_EQ (comp.gainDb[c], ref.gainDb[c]) << c << " @ block " << block;
                ASSERT_EQ (comp.detectorPeak[c], ref.peak[c]) << c << " @ block " << block;
                ASSERT_EQ (comp.appliedGain[c], ref.applied[c]) << c << " @ block " << block;
            }
        }

        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (dsptest::bits (left[i]), dsptest::bits (refL[i])) << channels << " ch, hold " << hold << " @" << i;
            ASSERT_EQ (dsptest::bits (right[i]), dsptest::bits (refR[i])) << channels << " ch, hold " << hold << " @" << i;
        }
    }
}

TEST (Compressor, PrepareClearsEvenPoisonedState)
{
    dyn::CompParams p;
    p.sidechainHz = 100.0f;

    auto used = prepared (48000.0);
    std::vector<float> bad (300, std::numeric_limits<float>::quiet_NaN()), badR = bad;
    bad[7] = std::numeric_limits<float>::infinity();
    // With the filter on, the bad samples reach its recursive state as well as the gains, and
    // neither recovers from a NaN by itself.
    run (used, bad, badR, 300, p);
    used.prepare (48000.0);

    auto fresh = prepared (48000.0);
    auto a = dsptest::sine (2000, 48000.0, 440.0, 0.8), aR = a;
    auto b = a, bR = aR;
    run (used, a, aR, 128, p);
    run (fresh, b, bR, 128, p);

    // Equality to the last bit of audio requires prepare to restore the filter history, period
    // count, peaks and both gain states to those of a new unit.
    EXPECT_EQ (a, b);
    EXPECT_EQ (used.lastGainReductionDb, fresh.lastGainReductionDb);
}

// The gains the unit keeps between blocks (10^(gain/20) and the targets with the make-up)
// against a twin made to compute them afresh on every block, through what invalidates them:
// a make-up that moves on every block, moves of the grid, mono and stereo blocks in turn.
TEST (Compressor, KeptGainsGiveTheBitsOfGainsComputedAfresh)
{
    auto kept = prepared (48000.0), afresh = prepared (48000.0);
    auto left = dsptest::noise (48000, 1.5f, 21), right = dsptest::noise (48000, 0.7f, 22);
    auto left2 = left, right2 = right;

    std::mt19937 rng (3);
    std::uniform_int_distribution<int> blockLen (1, 200), coin (0, 3);
    std::uniform_real_distribution<float> makeup (0.0f, 12.0f);

    dyn::CompParams p;
    p.thresholdDb = -30.0f;
    p.ratio = 6.0f;
    p.attackMs = 2.0f;

    for (int start = 0, block = 0; start < (int) left.size(); ++block)
    {
        const int n = std::min (blockLen (rng), (int) left.size() - start);
        const int numChannels = coin (rng) == 0 ? 1 : 2;
        p.makeupDb = coin (rng) == 0 ? p.makeupDb : makeup (rng);
        p.link = block % 7 == 0 ? 0.0f : 1.0f;

        if (coin (rng) == 0)
        {
            const auto place = (std::int64_t) std::uniform_int_distribution<int> (0, 1 << 20) (rng);
            kept.alignPeriods (place);
            afresh.alignPeriods (place);
        }

        afresh.targetChannels = 0;
        afresh.gainChannels = 0;

        float* a[] = { left.data() + start, right.data() + start };
        float* b[] = { left2.data() + start, right2.data() + start };
        kept.process (a, numChannels, n, p);
        afresh.process (b, numChannels, n, p);

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                ASSERT_EQ (dsptest::bits (a[ch][i]), dsptest::bits (b[ch][i])) << "block " << block << ", sample " << i << ", channel " << ch;

        start += n;
    }
}
