/*
 * Turns audio into 100 ms energies, and those into gated loudness figures. The public add() calls
 * share addFiltering, which cuts the input where steps end, runs each piece through a mono or
 * stereo filter and adds the returned energy to stepEnergy. A full step goes to endStep, which
 * puts it in a ring and sums the last 4 or 30 steps into a block or a window for a histogram.
 * Filter state, the open step and the ring carry over between calls, so frames must arrive in
 * stream order. integratedLufs and rangeLu only read the histograms and steps, so they can be
 * asked at any point.
 */
#include "loudness/KWeightedLoudness.h"

#include "loudness/KWeightedPairKernel.h"
#include "loudness/KWeighting.h"
#include "loudness/NoDenormals.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace render
{

namespace
{
constexpr double binLu = 0.01, lowestLufs = -70.0;
constexpr int numBins = 10000; // -70 to +30 LUFS; louder goes in the top bin, its energy kept exact

// Inverse of toLufs. The energy is the mean square summed over channels, so -70 LUFS becomes
// 10^-6.9309, about 1.17e-7.
double toEnergy (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); }
double toLufs (double energy) { return 10.0 * std::log10 (energy) - 0.691; }

// Kept as an energy so that gating a block is a plain comparison, with no logarithm.
const double absoluteGate = toEnergy (lowestLufs);

// Bins are even in loudness, not in energy: -22.995 LUFS lies 47.005 LU above the lowest, so it
// falls in bin 4700. Values outside the range are clamped to the first or last bin, so the index
// is always valid for a number.
int binOf (double energy)
{
    const auto bin = std::floor ((toLufs (energy) - lowestLufs) / binLu);
    return (int) std::clamp (bin, 0.0, (double) (numBins - 1));
}

float finiteOrSilence (float x) { return std::isfinite (x) ? x : 0.0f; }

} // namespace

KWeightedLoudness::KWeightedLoudness (int channels, double sampleRate)
    : numChannels (channels), kernel (isAvailable (Kernel::avx) ? Kernel::avx : Kernel::baseline)
{
    // Rounding a NaN or a huge rate to a long has no defined result, so those become 0, which the
    // range check below rejects.
    const long rate = std::isfinite (sampleRate) && std::abs (sampleRate) < 1.0e9 ? std::lround (sampleRate) : 0;

    if (numChannels < 1 || numChannels > 2 || ! (rate >= 16 && rate <= 2822400))
        throw std::invalid_argument ("cannot measure the loudness of " + std::to_string (numChannels) + " channels at "
                                     + std::to_string (rate) + " Hz");

    // Rounds to the nearest whole frame: 44100 Hz gives 4410 and 11025 Hz gives 1103. The lowest
    // rate let through, 16 Hz, still gives 2, so a step is never empty.
    stepFrames = (int) ((rate + 5) / 10);

    const auto w = KWeighting::forRate (rate);
    shelfB0 = w.shelfB0; shelfB1 = w.shelfB1; shelfB2 = w.shelfB2; shelfA1 = w.shelfA1; shelfA2 = w.shelfA2;
    highPassA1 = w.highPassA1; highPassA2 = w.highPassA2;
}

// Filters one piece and returns its energy summed over channels, not averaged; endStep divides by
// the frame count later. The caller keeps a piece within one step, as the energy comes back as a
// single sum.
template <int channels, bool keepShelved>
double KWeightedLoudness::filter (const float* const* in, int numFrames, [[maybe_unused]] double* const* shelved)
{
    const double b0 = shelfB0, b1 = shelfB1, b2 = shelfB2, a1 = shelfA1, a2 = shelfA2;
    const double h1 = highPassA1, h2 = highPassA2;
    constexpr auto n = (size_t) channels;
    // Local copies of the state, written back after the loop. u1 and u2 serve twice: as the
    // shelf's past outputs and as the high-pass's past inputs.
    double x1[n], x2[n], u1[n], u2[n], y1[n], y2[n], sum[n];

    for (size_t c = 0; c < n; ++c)
    {
        const auto& s = state[c];
        x1[c] = s.x1; x2[c] = s.x2; u1[c] = s.u1; u2[c] = s.u2; y1[c] = s.y1; y2[c] = s.y2;
        sum[c] = 0.0;
    }

    for (int i = 0; i < numFrames; ++i)
    {
        for (size_t c = 0; c < n; ++c)
        {
            // A non-finite sample would poison the filters for good; the processor silences them too.
            const double x = finiteOrSilence (in[c][i]);
            // The feedback terms last, so each section's recursion is one multiply and one subtract long.
            const double u = (b0 * x + b1 * x1[c] + b2 * x2[c] - a2 * u2[c]) - a1 * u1[c];
            if constexpr (keepShelved)
                shelved[c][i] = u;
            // The high-pass's feed-forward weights are 1, -2 and 1, so only its two feedback terms
            // need stored coefficients.
            const double y = ((u - 2.0 * u1[c] + u2[c]) - h2 * y2[c]) - h1 * y1[c];
            sum[c] += y * y;
            // The older value must be overwritten first; the other way round, both would hold the
            // newest sample.
            x2[c] = x1[c]; x1[c] = x;
            u2[c] = u1[c]; u1[c] = u;
            y2[c] = y1[c]; y1[c] = y;
        }
    }

    double energy = 0.0;
    for (size_t c = 0; c < n; ++c)
    {
        state[c] = { x1[c], x2[c], u1[c], u2[c], y1[c], y2[c] };
        energy += sum[c];
    }
    return energy;
}

#if defined(__SSE2__)
// Both channels in the two lanes of one register: the same operations in the same order as
// filter<2>, so the same results, at well under half its cost.
// With levels, frames [0, countedFrames) also go into them, frame i's square into lane
// (firstLane + i) % 4: the same products added in the same order as a loop of their own.
template <bool keepShelved, bool withLevels>
double KWeightedLoudness::filterStereo (const float* left, const float* right, int numFrames, [[maybe_unused]] double* const* shelved,
                                        [[maybe_unused]] SampleLevels* levels, [[maybe_unused]] int firstLane,
                                        [[maybe_unused]] int countedFrames)
{
   #if KDV_RENDER_AVX_KERNELS
    if (kernel == Kernel::avx || kernel == Kernel::avx512)
    {
        // Starts at zero because filterStereoPipelined adds to the sums it is given, and the
        // caller expects this piece's energy alone.
        double sums[2] {};
        filterStereoPipelined (left, right, numFrames, keepShelved ? shelved : nullptr, withLevels ? levels : nullptr,
                               firstLane, countedFrames, sums);
        return sums[0] + sums[1];
    }
   #endif
    const __m128d b0 = _mm_set1_pd (shelfB0), b1 = _mm_set1_pd (shelfB1), b2 = _mm_set1_pd (shelfB2);
    const __m128d a1 = _mm_set1_pd (shelfA1), a2 = _mm_set1_pd (shelfA2);
    const __m128d h1 = _mm_set1_pd (highPassA1), h2 = _mm_set1_pd (highPassA2), zero = _mm_setzero_pd();
    auto& l = state[0];
    auto& r = state[1];
    // _mm_set_pd takes the high lane first, so left lands in lane 0 and right in lane 1, here and
    // below.
    __m128d x1 = _mm_set_pd (r.x1, l.x1), x2 = _mm_set_pd (r.x2, l.x2);
    __m128d u1 = _mm_set_pd (r.u1, l.u1), u2 = _mm_set_pd (r.u2, l.u2);
    __m128d y1 = _mm_set_pd (r.y1, l.y1), y2 = _mm_set_pd (r.y2, l.y2);
    __m128d sum = zero;

    // Lane k holds (left, right) of the squares of frames firstLane + k modulo 4.
    [[maybe_unused]] __m128d squares[4] { zero, zero, zero, zero };
    [[maybe_unused]] __m128d peak = zero;
    // All bits but the sign, so that an AND with it gives the absolute value.
    [[maybe_unused]] const __m128d magnitude = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff));
    if constexpr (withLevels)
        for (int k = 0; k < 4; ++k)
        {
            // Rotates the sums so the loop can use the piece's own frame index. With firstLane 3,
            // the piece's frame 0 adds to lane 3 and its frame 1 to lane 0. The store after the
            // loop undoes the same rotation.
            const auto lane = (size_t) ((firstLane + k) & 3);
            squares[k] = _mm_set_pd (levels->squares[1][lane], levels->squares[0][lane]);
        }

    // Filters one stereo frame. i is where its shelf output goes; lane is the entry of squares it
    // adds to, or -1 for a frame that is left out of the levels.
    const auto step = [&] (__m128d x, [[maybe_unused]] int i, [[maybe_unused]] int lane)
    {
        // A non-finite sample would poison the filters for good; x - x is 0 only for finite x.
        x = _mm_and_pd (x, _mm_cmpeq_pd (_mm_sub_pd (x, x), zero));
        // The terms are added in the order filter uses. Regrouping them would change the rounding,
        // and the two would no longer agree bit for bit.
        __m128d u = _mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1));
        u = _mm_sub_pd (_mm_add_pd (u, _mm_mul_pd (b2, x2)), _mm_mul_pd (a2, u2));
        u = _mm_sub_pd (u, _mm_mul_pd (a1, u1));
        if constexpr (keepShelved)
        {
            _mm_storel_pd (shelved[0] + i, u);
            _mm_storeh_pd (shelved[1] + i, u);
        }
        __m128d y = _mm_add_pd (_mm_sub_pd (u, _mm_mul_pd (_mm_set1_pd (2.0), u1)), u2);
        y = _mm_sub_pd (_mm_sub_pd (y, _mm_mul_pd (h2, y2)), _mm_mul_pd (h1, y1));
        sum = _mm_add_pd (sum, _mm_mul_pd (y, y));
        if constexpr (withLevels)
            if (lane >= 0)
            {
                squares[lane] = _mm_add_pd (squares[lane], _mm_mul_pd (x, x));
                peak = _mm_max_pd (peak, _mm_and_pd (x, magnitude));
            }
        x2 = x1; x1 = x;
        u2 = u1; u1 = u;
        y2 = y1; y1 = y;
    };

    // The loop by fours counts every frame it takes, so with levels it must stop at countedFrames.
    // With 10 frames of which 6 count, it takes frames 0 to 3; the loop after it counts 4 and 5
    // and only filters 6 to 9.
    const int fourAtATime = withLevels ? countedFrames : numFrames;
    int i = 0;
    for (; i + 4 <= fourAtATime; i += 4)
    {
        // Interleaves to L0 R0 L1 R1, and below to L2 R2 L3 R3. The conversion to double reads
        // only the low pair, so movehl brings the high pair down for every second frame.
        const __m128 lr01 = _mm_unpacklo_ps (_mm_loadu_ps (left + i), _mm_loadu_ps (right + i));
        const __m128 lr23 = _mm_unpackhi_ps (_mm_loadu_ps (left + i), _mm_loadu_ps (right + i));
        step (_mm_cvtps_pd (lr01), i, 0);
        step (_mm_cvtps_pd (_mm_movehl_ps (lr01, lr01)), i + 1, 1);
        step (_mm_cvtps_pd (lr23), i + 2, 2);
        step (_mm_cvtps_pd (_mm_movehl_ps (lr23, lr23)), i + 3, 3);
    }
    for (; i < numFrames; ++i)
        step (_mm_set_pd ((double) right[i], (double) left[i]), i, withLevels && i < countedFrames ? (i & 3) : -1);

    if constexpr (withLevels)
    {
        for (int k = 0; k < 4; ++k)
        {
            const auto lane = (size_t) ((firstLane + k) & 3);
            _mm_storel_pd (&levels->squares[0][lane], squares[k]);
            _mm_storeh_pd (&levels->squares[1][lane], squares[k]);
        }
        // The samples began as floats, so narrowing the peak back to float loses nothing. The
        // maximum with the old peak keeps what earlier pieces of the call found.
        double largest[2];
        _mm_storeu_pd (largest, peak);
        levels->peak = std::max (levels->peak, (float) std::max (largest[0], largest[1]));
    }

    double lanes[2], s1[2], s2[2], s3[2], s4[2], s5[2], s6[2];
    _mm_storeu_pd (lanes, sum);
    _mm_storeu_pd (s1, x1); _mm_storeu_pd (s2, x2);
    _mm_storeu_pd (s3, u1); _mm_storeu_pd (s4, u2);
    _mm_storeu_pd (s5, y1); _mm_storeu_pd (s6, y2);
    l = { s1[0], s2[0], s3[0], s4[0], s5[0], s6[0] };
    r = { s1[1], s2[1], s3[1], s4[1], s5[1], s6[1] };
    return lanes[0] + lanes[1];
}
#else
template <bool keepShelved, bool withLevels>
double KWeightedLoudness::filterStereo (const float* left, const float* right, int numFrames, double* const* shelved,
                                        [[maybe_unused]] SampleLevels* levels, [[maybe_unused]] int firstLane,
                                        [[maybe_unused]] int countedFrames)
{
    const float* const in[2] { left, right };
    // The levels take a pass of their own before the filter, with the same lane for each frame as
    // in the SSE2 version.
    if constexpr (withLevels)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < countedFrames; ++i)
            {
                const double x = finiteOrSilence (in[c][i]);
                levels->squares[c][(firstLane + i) & 3] += x * x;
                levels->peak = std::max (levels->peak, (float) std::abs (x));
            }
    return filter<2, keepShelved> (in, numFrames, shelved);
}
#endif

#if KDV_RENDER_AVX_KERNELS
// Copies the meter's state into the kernel's layout, runs the kernel and copies it back. Without
// levels, the counted frames are passed as 0 and squares and peak are not read back.
void KWeightedLoudness::filterStereoPipelined (const float* left, const float* right, int numFrames, double* const* shelved,
                                               SampleLevels* levels, int firstLane, int countedFrames, double* sums)
{
    // Zeroed as a whole, because only lanes 0 and 1 are filled below and the peak has to start
    // from 0.
    detail::PairFilterState st {};
    for (size_t c = 0; c < 2; ++c)
    {
        const auto& f = state[c];
        st.x1[c] = f.x1; st.x2[c] = f.x2; st.u1[c] = f.u1; st.u2[c] = f.u2; st.y1[c] = f.y1; st.y2[c] = f.y2;
        st.sum[c] = sums[c];
        if (levels != nullptr)
            for (int j = 0; j < 4; ++j)
                st.squares[j][c] = levels->squares[c][(firstLane + j) & 3];
    }
    const detail::PairFilterCoefficients k { shelfB0, shelfB1, shelfB2, shelfA1, shelfA2, highPassA1, highPassA2 };

    detail::filterStereoPipelinedAvx (st, k, left, right, numFrames, levels != nullptr ? countedFrames : 0, shelved);

    for (size_t c = 0; c < 2; ++c)
    {
        state[c] = { st.x1[c], st.x2[c], st.u1[c], st.u2[c], st.y1[c], st.y2[c] };
        sums[c] = st.sum[c];
        if (levels != nullptr)
            for (int j = 0; j < 4; ++j)
                levels->squares[c][(firstLane + j) & 3] = st.squares[j][c];
    }
    if (levels != nullptr)
        levels->peak = std::max (levels->peak, (float) std::max (st.peak[0], st.peak[1]));
}
#endif

// Checks before assigning, so a refused kernel leaves the old one in use. Filter state does not
// depend on the kernel, so it can be changed between add() calls.
void KWeightedLoudness::useKernel (Kernel k)
{
    if (! isAvailable (k))
        throw std::invalid_argument ("this CPU has no such kernel");
    kernel = k;
}

void KWeightedLoudness::add (const float* const* channels, int numFrames)
{
    addFiltering<false> (channels, numFrames, nullptr);
}

void KWeightedLoudness::add (const float* const* channels, int numFrames, double* const* shelved)
{
    addFiltering<true> (channels, numFrames, shelved);
}

void KWeightedLoudness::add (const float* const* channels, int numFrames, SampleLevels& levels)
{
    // Thrown before anything is filtered, so the meter's state is unchanged. A mono meter has no
    // second channel pointer to read.
    if (numChannels != 2)
        throw std::logic_error ("sample levels beside the filter are for stereo");
    addFiltering<false> (channels, numFrames, nullptr, &levels);
}

// Cuts the call into pieces that each stay within one step. At 48 kHz a step is 4800 frames, so
// with 4000 already in it, a call of 2000 frames runs as 800, closes the step, then runs 1200.
template <bool keepShelved>
void KWeightedLoudness::addFiltering (const float* const* channels, int numFrames, [[maybe_unused]] double* const* shelved,
                                      SampleLevels* levels)
{
    // Decaying filter state after the audio stops would otherwise crawl through denormals.
    const NoDenormals noDenormals;

    const float* in[2] {};
    for (int c = 0; c < numChannels; ++c)
        in[c] = channels[c];

    for (int done = 0; done < numFrames;)
    {
        // At least 1, as endStep sets framesInStep back to 0 whenever a step fills, so the loop
        // always advances.
        const int n = std::min (numFrames - done, stepFrames - framesInStep);
        const float* const from[1] { in[0] + done };
        double* to[2] {};
        if constexpr (keepShelved)
            for (int c = 0; c < numChannels; ++c)
                to[c] = shelved[c] + done;
        // Lanes and counted frames follow the whole call, not the piece. For 2002 frames cut after
        // 801, the whole fours end at 2000, so the second piece starts in lane 1 and counts 1199
        // of its 1201 frames.
        if (levels != nullptr)
            stepEnergy += filterStereo<false, true> (in[0] + done, in[1] + done, n, to, levels, done & 3,
                                                     std::clamp ((numFrames & ~3) - done, 0, n));
        else
            stepEnergy += numChannels == 2 ? filterStereo<keepShelved> (in[0] + done, in[1] + done, n, to)
                                           : filter<1, keepShelved> (from, n, to);
        done += n;
        framesInStep += n;

        if (framesInStep == stepFrames)
            endStep();
    }
}

// Feeds the steps without touching the filter state. Zero frames add nothing, whatever the energy.
void KWeightedLoudness::addSpread (double energy, int numFrames)
{
    for (int left = numFrames; left > 0;)
    {
        const int n = std::min (left, stepFrames - framesInStep);
        // A share by frame count: an energy of 2 over 2400 frames, cut in the middle, puts 1 in
        // each step. An uncut stretch adds its energy as given, without the rounding of a multiply
        // and divide.
        stepEnergy += n == numFrames ? energy : energy * n / numFrames;
        left -= n;
        framesInStep += n;

        if (framesInStep == stepFrames)
            endStep();
    }
}

// Needs n no larger than stepsDone or the ring's 30 entries; beyond that the index would go
// negative or steps would be counted twice. After 31 steps the newest sits at index 0 and the one
// before it at 29. Summing afresh each time keeps rounding errors from building up, as they could
// in a running total.
double KWeightedLoudness::lastSteps (int n) const
{
    double sum = 0.0;
    for (int i = 1; i <= n; ++i)
        sum += steps[(size_t) ((stepsDone - i) % (std::int64_t) steps.size())];
    return sum;
}

void KWeightedLoudness::endStep()
{
    // The step must be stored and counted before the sums below, since lastSteps looks back from
    // stepsDone.
    steps[(size_t) (stepsDone % (std::int64_t) steps.size())] = stepEnergy;
    ++stepsDone;
    stepEnergy = 0.0;
    framesInStep = 0;

    // A 400 ms block every 100 ms, once there are four steps.
    if (stepsDone >= 4)
    {
        const double energy = lastSteps (4) / (4.0 * stepFrames);
        // Blocks under the gate are dropped here for good, so an empty histogram means none
        // passed, and its mean is already the one the relative gate is set from.
        if (energy >= absoluteGate)
            blocks.add (energy);
    }

    // A 3 s window every second, from the third second on.
    if (stepsDone >= 30 && (stepsDone - 30) % 10 == 0)
    {
        // Taken after steps 30, 40, 50 and so on, so neighbouring windows share 20 steps.
        const double energy = lastSteps (30) / (30.0 * stepFrames);
        if (energy >= absoluteGate)
            shortTerm.add (energy);
    }
}

bool KWeightedLoudness::shorterThanABlock() const noexcept
{
    // False for no audio at all, which keeps integratedLufs from dividing zero by zero; it then
    // finds no blocks and gives minus infinity.
    return stepsDone < 4 && (stepsDone > 0 || framesInStep > 0);
}

double KWeightedLoudness::integratedLufs() const
{
    // Shorter than one 400 ms block: its whole length, as one block, under the absolute gate.
    if (shorterThanABlock())
    {
        // Includes the open step: two full steps and 1200 frames at 48 kHz are averaged over 10800
        // frames. Once there are four steps, an unfinished one is left out.
        const double energy = (lastSteps ((int) stepsDone) + stepEnergy) / (double) (stepsDone * stepFrames + framesInStep);
        return energy >= absoluteGate ? toLufs (energy) : -HUGE_VAL;
    }

    if (blocks.empty())
        return -HUGE_VAL;

    const int from = blocks.firstBinFrom (0.1 * blocks.meanEnergy()); // relative gate -10 LU
    // The count is checked first because the gated mean would divide by zero with nothing at or
    // above the gate.
    return blocks.countFrom (from) == 0 ? -HUGE_VAL : toLufs (blocks.gatedMeanFrom (from));
}

double KWeightedLoudness::rangeLu() const
{
    if (shortTerm.empty())
        return 0.0;

    const int from = shortTerm.firstBinFrom (0.01 * shortTerm.meanEnergy()); // relative gate -20 LU
    // Windows left after the relative gate; the ranks below are counted among these alone, and n -
    // 1 would wrap round if there were none.
    const auto n = shortTerm.countFrom (from);
    if (n == 0)
        return 0.0;

    // The 10th and 95th percentiles, rounded to a rank as libebur128 does.
    const auto low = shortTerm.energyAtRank (from, (std::uint64_t) ((double) (n - 1) * 0.1 + 0.5));
    // With 21 windows the ranks are 2 and 19. With a single window both are 0, so the range is 0.
    const auto high = shortTerm.energyAtRank (from, (std::uint64_t) ((double) (n - 1) * 0.95 + 0.5));
    return toLufs (high) - toLufs (low);
}

// Both arrays get their full size here, so add() never allocates.
KWeightedLoudness::Histogram::Histogram() : energies ((size_t) numBins, 0.0), counts ((size_t) numBins, 0) {}

void KWeightedLoudness::Histogram::add (double energy)
{
    const auto bin = (size_t) binOf (energy);
    energies[bin] += energy;
    ++counts[bin];
    ++total;
}

// Divides by the count, so callers check empty() first.
double KWeightedLoudness::Histogram::meanEnergy() const
{
    double sum = 0.0;
    for (auto e : energies)
        sum += e;
    return sum / (double) total;
}

int KWeightedLoudness::Histogram::firstBinFrom (double energy) const
{
    // Everything stored has passed the absolute gate, so a lower threshold keeps it all.
    if (energy < absoluteGate)
        return 0;

    const int bin = binOf (energy);
    const auto b = (size_t) bin;
    // A bin is kept or dropped whole, as its single values are gone. The count is tested first to
    // avoid dividing by zero. The result can be one past the last bin, for which countFrom gives
    // 0.
    return counts[b] > 0 && energies[b] / (double) counts[b] >= energy ? bin : bin + 1;
}

std::uint64_t KWeightedLoudness::Histogram::countFrom (int bin) const
{
    std::uint64_t n = 0;
    for (auto b = (size_t) bin; b < counts.size(); ++b)
        n += counts[b];
    return n;
}

// Needs at least one value from the bin up, which integratedLufs makes sure of through countFrom.
double KWeightedLoudness::Histogram::gatedMeanFrom (int bin) const
{
    double sum = 0.0;
    std::uint64_t n = 0;
    for (auto b = (size_t) bin; b < counts.size(); ++b)
    {
        sum += energies[b];
        n += counts[b];
    }
    return sum / (double) n;
}

// The rank must be below countFrom (bin). With counts 2, 0, 3 from the bin up, rank 2 passes the
// first two bins and stops in the third, where the running count reaches 5.
double KWeightedLoudness::Histogram::energyAtRank (int bin, std::uint64_t rank) const
{
    std::uint64_t seen = 0;
    auto b = (size_t) bin;
    // Stops short of the last bin, so b stays a valid index and a rank not found lower down falls
    // to the top bin.
    for (; b + 1 < counts.size(); ++b)
    {
        seen += counts[b];
        if (seen > rank)
            break;
    }
    return energies[b] / (double) counts[b];
}

} // namespace render
