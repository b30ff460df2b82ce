// KWeightedLoudness::addTogether: two meters' filters in one loop. Each section's recursion
// is a multiply and a subtract long, so one stereo meter leaves the arithmetic units idle
// most of the time; a second, independent chain beside it fills them. Each meter's frames go
// through the same operations in the same order as in filterStereo<false, true>, so the
// results are the same bits.

#include "loudness/KWeightedLoudness.h"
#include "loudness/CpuKernels.h"
#include "loudness/KWeightedPairKernel.h"
#include "loudness/NoDenormals.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace render
{

// Says which kernels addTogether may run on this CPU; any value outside the three enumerators
// counts as unavailable.
bool KWeightedLoudness::isAvailable (Kernel kernel) noexcept
{
    switch (kernel)
    {
        case Kernel::baseline: return true;
        case Kernel::avx:      return avxKernelsAvailable();
        // The 512-bit kernel also needs plain AVX, because filterPairPipelinedAvx512 hands pieces
        // of 8 frames or fewer to filterPairAvx.
        case Kernel::avx512:   return avxKernelsAvailable() && avx512KernelsAvailable();
    }
    return false;
}

void KWeightedLoudness::addTogether (KWeightedLoudness& a, const Stretch& sa, KWeightedLoudness& b, const Stretch& sb, int numFrames)
{
    // Tried from widest to narrowest on the first call only; later calls reuse the stored choice.
    static const Kernel best = isAvailable (Kernel::avx512) ? Kernel::avx512 : isAvailable (Kernel::avx) ? Kernel::avx : Kernel::baseline;
    addTogether (a, sa, b, sb, numFrames, best);
}

// The two meters must be different objects, each with its own levels: both are loaded before
// either is stored, so a shared one would keep only the last store.
void KWeightedLoudness::addTogether (KWeightedLoudness& a, const Stretch& sa, KWeightedLoudness& b, const Stretch& sb, int numFrames,
                                     Kernel kernel)
{
    // Both checks come before any meter is touched, so a throw leaves the filters and sums as they
    // were.
    if (! isAvailable (kernel))
        throw std::invalid_argument ("this CPU has no such kernel");
    if (a.numChannels != 2 || b.numChannels != 2)
        throw std::logic_error ("meters filtered together are stereo");
    KWeightedLoudness* const meters[2] { &a, &b };
    const Stretch stretches[2] { sa, sb };
    together<2> (meters, stretches, numFrames, kernel);
}

void KWeightedLoudness::addStretch (const Stretch& s, int numFrames)
{
    if (numChannels != 2)
        throw std::logic_error ("stretches are of stereo streams");
    // A lone meter goes through the same loop as a pair, with its own kernel member rather than
    // the best one found.
    KWeightedLoudness* const meters[1] { this };
    together<1> (meters, &s, numFrames, kernel);
}

// The energy of the call's piece of the step, as add() adds a piece's: the left channel's
// sum plus the right's.
void KWeightedLoudness::closePiece()
{
    // The channels are added to each other first and then to stepEnergy; another grouping could
    // round differently.
    stepEnergy += openPiece[0] + openPiece[1];
    // filterTogether starts its sums from openPiece, so energy left here would be counted twice.
    openPiece[0] = openPiece[1] = 0.0;
}

// Cuts the call into pieces that cross no step end. With steps of 4800 frames, meters at 4700 and
// 4750, and 1000 frames to add, the pieces are 50, 50 and 900. With no frames, nothing changes and
// an open piece stays open.
template <int numMeters>
void KWeightedLoudness::together (KWeightedLoudness* const* meters, const Stretch* stretches, int numFrames, Kernel kernel)
{
    const NoDenormals noDenormals;

    for (int done = 0; done < numFrames;)
    {
        // Up to the next end of a step of either meter (at two rates, or at two places in
        // their steps, they end apart).
        int n = numFrames - done;
        // This relies on endStep bringing framesInStep back below stepFrames; otherwise n would be
        // 0 and the loop would not advance.
        for (int m = 0; m < numMeters; ++m)
            n = std::min (n, meters[m]->stepFrames - meters[m]->framesInStep);
        filterTogether<numMeters> (meters, stretches, done, n, kernel);
        done += n;

        for (int m = 0; m < numMeters; ++m)
        {
            auto& meter = *meters[m];
            meter.framesInStep += n;
            if (meter.framesInStep == meter.stepFrames)
            {
                // Closed before endStep, so that stepEnergy already holds the whole step when
                // endStep runs.
                meter.closePiece();
                meter.endStep();
            }
            else if (done == numFrames && stretches[m].endsCall)
            {
                // The call stops inside a step. Without endsCall the piece stays open, and the
                // next stretch goes on adding to the same sums, frame by frame.
                meter.closePiece();
            }
        }
    }
}



#if defined(__SSE2__)
namespace
{
    // One stereo meter's filter state and sums in registers, both channels side by side.
    struct Chain
    {
        __m128d b0, b1, b2, a1, a2, h1, h2;
        // The last two inputs, shelf outputs and high-pass outputs, 1 being the newer; sum
        // collects the squared high-pass output.
        __m128d x1, x2, u1, u2, y1, y2, sum;
        __m128d squares[4]; // squares[k]: (left, right) of frames k modulo 4 from the stretch's start
        __m128d peak;

        // Advances both filters by one frame, x holding (left, right). Lanes 0 to 3 choose the sum
        // of squares to add to; a negative lane leaves the levels alone while the filters still
        // run.
        inline void step (__m128d x, int lane) noexcept
        {
            const __m128d zero = _mm_setzero_pd();
            // As filterStereo: a non-finite sample is silence; x - x is 0 only for finite x.
            x = _mm_and_pd (x, _mm_cmpeq_pd (_mm_sub_pd (x, x), zero));
            __m128d u = _mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1));
            u = _mm_sub_pd (_mm_add_pd (u, _mm_mul_pd (b2, x2)), _mm_mul_pd (a2, u2));
            // The newest output's term is subtracted last, so only this multiply and subtract wait
            // on the frame before. Regrouping would lengthen that wait and change the rounding.
            u = _mm_sub_pd (u, _mm_mul_pd (a1, u1));
            // u1 and u2 still belong to earlier frames here, as the shifts come last. A constant u
            // of 0.5 gives 0.5 - 1.0 + 0.5 = 0, so a steady offset adds nothing.
            __m128d y = _mm_add_pd (_mm_sub_pd (u, _mm_mul_pd (_mm_set1_pd (2.0), u1)), u2);
            y = _mm_sub_pd (_mm_sub_pd (y, _mm_mul_pd (h2, y2)), _mm_mul_pd (h1, y1));
            sum = _mm_add_pd (sum, _mm_mul_pd (y, y));
            if (lane >= 0)
            {
                squares[lane] = _mm_add_pd (squares[lane], _mm_mul_pd (x, x));
                // The mask clears the sign bit, so -0.75 counts as 0.75.
                peak = _mm_max_pd (peak, _mm_and_pd (x, _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff))));
            }
            // The older value moves first; the other way round, both would end up holding the new
            // frame.
            x2 = x1; x1 = x;
            u2 = u1; u1 = u;
            y2 = y1; y1 = y;
        }
    };
}

// Filters one piece, frames offset to offset + numFrames of each stretch, and writes the state
// back so that the next piece carries on from it. The caller ensures that no step ends inside the
// piece.
template <int numMeters>
void KWeightedLoudness::filterTogether (KWeightedLoudness* const* meters, const Stretch* stretches, int offset, int numFrames,
                                        [[maybe_unused]] Kernel kernel)
{
   #if KDV_RENDER_AVX_KERNELS
    // Both meters in the four lanes of one AVX register, each pair of lanes with its meter's design.
    if constexpr (numMeters == 2)
    {
        const auto& a = *meters[0];
        const auto& b = *meters[1];
        // Filled by position, so this order must match the fields of PairFilterCoefficients.
        const detail::PairFilterCoefficients k { a.shelfB0, a.shelfB1, a.shelfB2, a.shelfA1, a.shelfA2, a.highPassA1, a.highPassA2 };
        const detail::PairFilterCoefficients kb { b.shelfB0, b.shelfB1, b.shelfB2, b.shelfA1, b.shelfA2, b.highPassA1, b.highPassA2 };
        if (kernel == Kernel::avx || kernel == Kernel::avx512)
        {
            // Zeroed, so the peak that comes back covers this piece alone and is merged into the
            // levels afterwards.
            detail::PairFilterState state {};
            const float* channels[4] {};
            int counted[2] {};
            for (int m = 0; m < 2; ++m)
            {
                const auto& meter = *meters[m];
                const auto& st = stretches[m];
                for (int c = 0; c < 2; ++c)
                {
                    // Left and right of the first meter are lanes 0 and 1, those of the second 2
                    // and 3.
                    const auto lane = (size_t) (2 * m + c);
                    const auto& f = meter.state[(size_t) c];
                    state.x1[lane] = f.x1; state.x2[lane] = f.x2; state.u1[lane] = f.u1;
                    state.u2[lane] = f.u2; state.y1[lane] = f.y1; state.y2[lane] = f.y2;
                    // Resuming from the open sum keeps one chain of additions across pieces;
                    // summing from zero and adding later could round differently.
                    state.sum[lane] = meter.openPiece[c];
                    // The kernels number lanes from the piece's start, the levels from firstLane.
                    // With firstLane 1 and offset 6, kernel lane 0 is levels lane 7 & 3 = 3, and
                    // lane 1 is levels lane 0.
                    for (int j = 0; j < 4; ++j)
                        state.squares[j][lane] = st.levels->squares[c][(st.firstLane + offset + j) & 3];
                }
                channels[2 * m] = st.left + offset;
                channels[2 * m + 1] = st.right + offset;
                // The counted frames that fall in this piece: with 100 counted, offset 90 and 50
                // frames, 10; from offset 100 on, 0.
                counted[m] = std::clamp (st.countedFrames - offset, 0, numFrames);
            }

            if (kernel == Kernel::avx512)
                detail::filterPairPipelinedAvx512 (state, k, kb, channels, numFrames, counted[0], counted[1]);
            else
                detail::filterPairAvx (state, k, kb, channels, numFrames, counted[0], counted[1]);

            for (int m = 0; m < 2; ++m)
            {
                auto& meter = *meters[m];
                const auto& st = stretches[m];
                for (int c = 0; c < 2; ++c)
                {
                    const auto lane = (size_t) (2 * m + c);
                    meter.state[(size_t) c] = { state.x1[lane], state.x2[lane], state.u1[lane], state.u2[lane], state.y1[lane], state.y2[lane] };
                    meter.openPiece[c] = state.sum[lane];
                    // The same rotation as on loading, so each sum returns to the lane it came
                    // from.
                    for (int j = 0; j < 4; ++j)
                        st.levels->squares[c][(st.firstLane + offset + j) & 3] = state.squares[j][lane];
                }
                // Narrowing to float loses nothing, since each magnitude began as a float sample.
                st.levels->peak = std::max (st.levels->peak, (float) std::max (state.peak[2 * m], state.peak[2 * m + 1]));
            }
            // Without this return, the SSE2 loop below would filter the same frames again.
            return;
        }
    }
    // One meter alone: its shelf and high-pass side by side in four lanes.
    if constexpr (numMeters == 1)
        if (kernel == Kernel::avx || kernel == Kernel::avx512)
        {
            // Both AVX choices come here, as one stereo meter has too few channels to fill the
            // 512-bit pair kernel.
            auto& meter = *meters[0];
            const auto& st = stretches[0];
            meter.filterStereoPipelined (st.left + offset, st.right + offset, numFrames, nullptr, st.levels,
                                         st.firstLane + offset, std::clamp (st.countedFrames - offset, 0, numFrames),
                                         meter.openPiece);
            return;
        }
   #endif

    constexpr auto size = (size_t) numMeters;
    Chain chains[size];
    const float* left[size];
    const float* right[size];
    int counted[size];
    // Lowered below to the smallest counted length, so blocks of four hold only frames that every
    // meter counts. With 100 frames and counts of 100 and 42, blocks cover 0 to 39 and single
    // frames the rest.
    int fourAtATime = numFrames;

    for (int m = 0; m < numMeters; ++m)
    {
        const auto& meter = *meters[m];
        const auto& s = stretches[m];
        auto& c = chains[m];
        c.b0 = _mm_set1_pd (meter.shelfB0); c.b1 = _mm_set1_pd (meter.shelfB1); c.b2 = _mm_set1_pd (meter.shelfB2);
        c.a1 = _mm_set1_pd (meter.shelfA1); c.a2 = _mm_set1_pd (meter.shelfA2);
        c.h1 = _mm_set1_pd (meter.highPassA1); c.h2 = _mm_set1_pd (meter.highPassA2);
        const auto& l = meter.state[0];
        const auto& r = meter.state[1];
        // _mm_set_pd takes the high lane first, hence right before left.
        c.x1 = _mm_set_pd (r.x1, l.x1); c.x2 = _mm_set_pd (r.x2, l.x2);
        c.u1 = _mm_set_pd (r.u1, l.u1); c.u2 = _mm_set_pd (r.u2, l.u2);
        c.y1 = _mm_set_pd (r.y1, l.y1); c.y2 = _mm_set_pd (r.y2, l.y2);
        c.sum = _mm_set_pd (meter.openPiece[1], meter.openPiece[0]);
        for (int k = 0; k < 4; ++k)
        {
            // Rotated so that the block loop can use fixed lanes 0 to 3 wherever the piece starts.
            const auto lane = (size_t) ((s.firstLane + offset + k) & 3);
            c.squares[k] = _mm_set_pd (s.levels->squares[1][lane], s.levels->squares[0][lane]);
        }
        c.peak = _mm_setzero_pd();
        left[m] = s.left + offset;
        right[m] = s.right + offset;
        counted[m] = std::clamp (s.countedFrames - offset, 0, numFrames);
        fourAtATime = std::min (fourAtATime, counted[m]);
    }

    int i = 0;
    for (; i + 4 <= fourAtATime; i += 4)
        for (int m = 0; m < numMeters; ++m)
        {
            const __m128 l4 = _mm_loadu_ps (left[m] + i), r4 = _mm_loadu_ps (right[m] + i);
            // lr01 holds L0 R0 L1 R1 and lr23 the next two frames. _mm_cvtps_pd widens only the
            // lower two floats, so movehl brings the second frame down.
            const __m128 lr01 = _mm_unpacklo_ps (l4, r4), lr23 = _mm_unpackhi_ps (l4, r4);
            auto& c = chains[m];
            c.step (_mm_cvtps_pd (lr01), 0);
            c.step (_mm_cvtps_pd (_mm_movehl_ps (lr01, lr01)), 1);
            c.step (_mm_cvtps_pd (lr23), 2);
            c.step (_mm_cvtps_pd (_mm_movehl_ps (lr23, lr23)), 3);
        }
    // Leftover frames, and those that some meter does not count: each meter passes -1 once past
    // its own count.
    for (; i < numFrames; ++i)
        for (int m = 0; m < numMeters; ++m)
            chains[m].step (_mm_set_pd ((double) right[m][i], (double) left[m][i]), i < counted[m] ? (i & 3) : -1);

    for (int m = 0; m < numMeters; ++m)
    {
        auto& meter = *meters[m];
        const auto& s = stretches[m];
        const auto& c = chains[m];
        // One row per channel, in the order of regs: six state values, then the sum.
        double v[2][7];
        const __m128d regs[7] { c.x1, c.x2, c.u1, c.u2, c.y1, c.y2, c.sum };
        for (int k = 0; k < 7; ++k)
        {
            _mm_storel_pd (&v[0][k], regs[k]);
            _mm_storeh_pd (&v[1][k], regs[k]);
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            meter.state[(size_t) ch] = { v[ch][0], v[ch][1], v[ch][2], v[ch][3], v[ch][4], v[ch][5] };
            meter.openPiece[ch] = v[ch][6];
        }
        for (int k = 0; k < 4; ++k)
        {
            const auto lane = (size_t) ((s.firstLane + offset + k) & 3);
            _mm_storel_pd (&s.levels->squares[0][lane], c.squares[k]);
            _mm_storeh_pd (&s.levels->squares[1][lane], c.squares[k]);
        }
        double largest[2];
        _mm_storeu_pd (largest, c.peak);
        s.levels->peak = std::max (s.levels->peak, (float) std::max (largest[0], largest[1]));
    }
}
#else
// Without SSE2: each meter in turn, in the scalar form of the same arithmetic.
template <int numMeters>
void KWeightedLoudness::filterTogether (KWeightedLoudness* const* meters, const Stretch* stretches, int offset, int numFrames, Kernel)
{
    // Channels are independent, so each runs through the whole piece before the next.
    for (int m = 0; m < numMeters; ++m)
    {
        auto& meter = *meters[m];
        const auto& s = stretches[m];
        const float* const in[2] { s.left + offset, s.right + offset };
        const int counted = std::clamp (s.countedFrames - offset, 0, numFrames);
        for (int c = 0; c < 2; ++c)
        {
            auto& st = meter.state[(size_t) c];
            double sum = meter.openPiece[c];
            for (int i = 0; i < numFrames; ++i)
            {
                const double x = std::isfinite (in[c][i]) ? in[c][i] : 0.0f;
                // Evaluated left to right, this is the order of operations in Chain::step, which
                // the matching bits depend on.
                const double u = (meter.shelfB0 * x + meter.shelfB1 * st.x1 + meter.shelfB2 * st.x2 - meter.shelfA2 * st.u2) - meter.shelfA1 * st.u1;
                const double y = ((u - 2.0 * st.u1 + st.u2) - meter.highPassA2 * st.y2) - meter.highPassA1 * st.y1;
                sum += y * y;
                if (i < counted)
                {
                    // Indexed directly by the frame's place in the stretch, so no rotation on load
                    // or store is needed.
                    s.levels->squares[c][(s.firstLane + offset + i) & 3] += x * x;
                    s.levels->peak = std::max (s.levels->peak, (float) std::abs (x));
                }
                // The right side is built from the old state before it is assigned, so the shifts
                // cannot overwrite each other.
                st = { x, st.x1, u, st.u1, y, st.y1 };
            }
            meter.openPiece[c] = sum;
        }
    }
}
#endif


} // namespace render
