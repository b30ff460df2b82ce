/*
 * Raises one or two channels through two half-band FIR stages of 2x each and brings them back
 * down, using the widest convolution kernel that the build and the CPU offer. prepare designs the
 * filters, picks the kernel and sizes the buffers, so it has to come before any processing, which
 * allocates nothing. processUp leaves its result in the shared oversampled buffer, and a down call
 * with the same numSamples reads it from there. Each stage's delay lines carry the filter history
 * from block to block, so blocks must arrive in order, with reset in between when the signal
 * breaks off.
 */
#include "dsp/Oversampler.h"

#include "dsp/HalfBandKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
 #include <emmintrin.h>
 // SSE2 belongs to every x86-64 CPU, so this compile-time test is enough and isAvailable asks the
 // CPU nothing for it.
 #define KDV_SSE2_KERNELS 1
#else
 #define KDV_SSE2_KERNELS 0
#endif

#ifndef KDV_AVX_KERNELS
 // One switch for both the AVX and the AVX-512 kernels. It defaults to 0, so a build that does not
 // define it makes no reference to those functions.
 #define KDV_AVX_KERNELS 0
#endif

namespace dyn
{

namespace
{

#if KDV_SSE2_KERNELS
// Four-lane traits for the kernel templates, with unaligned loads because the tap loops move by
// single floats.
struct Sse2Vector
{
    using V = __m128;
    static constexpr int width = 4;
    static V zero() noexcept                     { return _mm_setzero_ps(); }
    static V load (const float* p) noexcept      { return _mm_loadu_ps (p); }
    static void store (float* p, V x) noexcept   { _mm_storeu_ps (p, x); }
    static V broadcast (float x) noexcept        { return _mm_set1_ps (x); }
    static V add (V a, V b) noexcept             { return _mm_add_ps (a, b); }
    static V mul (V a, V b) noexcept             { return _mm_mul_ps (a, b); }

    static void interleaveStore (float* p, V a, V b) noexcept
    {
        // A 128-bit register has no halves to reorder, so the two unpacks already give a0 b0 a1 b1
        // and a2 b2 a3 b3.
        _mm_storeu_ps (p,     _mm_unpacklo_ps (a, b));
        _mm_storeu_ps (p + 4, _mm_unpackhi_ps (a, b));
    }
};
#endif

// Even samples of in (2 x n) to even, odd ones to odd.
void deinterleave (const float* in, float* even, float* odd, int n) noexcept
{
    int i = 0;

#if KDV_SSE2_KERNELS
    for (; i + 4 <= n; i += 4)
    {
        const __m128 a = _mm_loadu_ps (in + 2 * i);
        const __m128 b = _mm_loadu_ps (in + 2 * i + 4);
        // The shuffle takes two lanes from a, then two from b: lanes 0 and 2 give in[0], in[2],
        // in[4], in[6] for i = 0, and the line below takes lanes 1 and 3 for the odd ones.
        _mm_storeu_ps (even + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (odd + i,  _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
    }
#endif

    for (; i < n; ++i)
    {
        even[i] = in[2 * i];
        odd[i] = in[2 * i + 1];
    }
}

// A count of floats rounded up to whole 64-byte cache lines.
int roundedToLines (int n) noexcept
{
    // 64 bytes hold 16 floats: 100 becomes 112, while 96 stays 96.
    return (n + 15) & ~15;
}

} // namespace

// A line is one flat buffer in which the history and the new block lie side by side and the window
// slides forward, so the kernels need no wrap-around. The spare room makes moves rare: with a
// history of 50 and blocks of 64 the buffer has 1138 floats, and start can reach 1024 before the
// history must be copied back.
void Oversampler::Line::allocate (int historyLength, int blockLength)
{
    history = historyLength;
    const int room = std::max (blockLength, 1024);
    samples.assign (static_cast<size_t> (history + blockLength + room), 0.0f);
    start = 0;
}

void Oversampler::Line::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    start = 0;
}

// Returns the start of the history; the caller writes its n new samples right behind it, at +
// history, before convolving. n must not exceed the blockLength given to allocate, or the window
// would not fit even from the front.
float* Oversampler::Line::makeRoom (int n) noexcept
{
    if (start + history + n > static_cast<int> (samples.size()))
    {
        // The history alone is worth keeping, as the samples after it are about to be overwritten.
        // memmove, because source and target overlap when start is less than history.
        std::memmove (samples.data(), samples.data() + start, static_cast<size_t> (history) * sizeof (float));
        start = 0;
    }

    return samples.data() + start;
}

// A kernel counts as available when it is compiled in and, for the two AVX ones, the CPU reports
// the feature. Running one without this check could end in an illegal instruction.
bool Oversampler::isAvailable (Kernel k) noexcept
{
    switch (k)
    {
        case Kernel::scalar: return true;
        case Kernel::sse2:   return KDV_SSE2_KERNELS != 0;
        case Kernel::avx:
           #if KDV_AVX_KERNELS
            // __builtin_cpu_supports needs this first if it is reached before static constructors
            // have run; repeating it does no harm.
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx") != 0;
           #else
            return false;
           #endif
        case Kernel::avx512:
           #if KDV_AVX_KERNELS
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx512f") != 0;
           #else
            return false;
           #endif
    }

    return false;
}

Oversampler::Kernel Oversampler::bestKernel() noexcept
{
    // Widest first, so the first hit is the answer.
    for (auto k : { Kernel::avx512, Kernel::avx, Kernel::sse2 })
        if (isAvailable (k))
            return k;

    return Kernel::scalar;
}

// A request for an unavailable kernel leaves the current one in place. prepare picks the best
// kernel again, so a choice made here has to follow it.
void Oversampler::useKernel (Kernel k) noexcept
{
    if (isAvailable (k))
        kernel = k;
}

// Allocates and designs filters, so it does not belong on the audio thread. It ends in reset,
// which silences the history.
void Oversampler::prepare (int maxBlockSize)
{
    maxBlock = std::max (1, maxBlockSize);
    kernel = bestKernel();

    // juce::dsp::Oversampling's settings for the half-band equiripple FIR type at maximum
    // quality, stage n = 0, 1 (the same float expressions, so the same designs).
    float uncompensatedLatency = 0.0f;
    // The stage's rate as a multiple of the base rate, once doubled in the loop: 2 for stage 0 and
    // 4 for stage 1.
    float order = 1.0f;

    for (int n = 0; n < 2; ++n)
    {
        const float twUp   = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float twDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const float dbUp   = -90.0f + 10.0f * static_cast<float> (n);
        const float dbDown = -75.0f + 10.0f * static_cast<float> (n);

        auto design = [] (Filter& f, float tw, float db)
        {
            auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (tw, db);
            // This points into the coefficients object, which is released when the lambda returns,
            // so the taps are copied out.
            const float* fir = coefficients->getRawCoefficients();
            f.order = static_cast<int> (coefficients->getFilterOrder());

            // The order is 4n + 2: taps at even indices up to 2n, the centre at 2n + 1 (the taps
            // at the other odd indices are zero and never read).
            const int outer = (f.order + 2) / 4;
            f.outer.resize (static_cast<size_t> (outer));

            for (int t = 0; t < outer; ++t)
                f.outer[static_cast<size_t> (t)] = fir[2 * t];

            // With order 50, outer is 13: the outer taps are fir[0], fir[2] to fir[24], and the
            // centre is fir[25].
            f.centre = fir[2 * outer - 1];
        };

        design (stages[n].up, twUp, dbUp);
        design (stages[n].down, twDown, dbDown);

        order *= 2.0f;
        // A symmetric FIR delays by half its order, counted at the stage's higher rate, hence the
        // division. If up and down orders add up to 92 in both stages, stage 0 adds 23 base-rate
        // samples and stage 1 adds 11.5, which makes 34.5.
        uncompensatedLatency += static_cast<float> (stages[n].up.order + stages[n].down.order) * 0.5f / order;
    }

    // JUCE's integer-latency compensation: the fractional delay that brings the latency up to a
    // whole number, done by a Thiran allpass whose integer part is always 0 here.
    float fractionalDelay = 1.0f - (uncompensatedLatency - std::floor (uncompensatedLatency));

    // A latency that is already whole gives exactly 1 above and needs no delay. Otherwise a short
    // fraction is lengthened by one sample: 34.5 gives 0.5, which becomes 1.5.
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    jassert (fractionalDelay < 2.0f); // so the allpass's integer delay is 0
    compensation.on = fractionalDelay > 0.0f;
    float delayFrac = fractionalDelay - std::floor (fractionalDelay);

    // Puts back the whole sample that floor took off: 1.5 became 0.5 and is 1.5 again, so alpha is
    // -0.5 / 2.5 = -0.2. A delay of 0.75 passes through unchanged.
    if (delayFrac < 0.618f && fractionalDelay >= 1.0f)
        delayFrac += 1.0f;

    compensation.alpha = (1.0f - delayFrac) / (1.0f + delayFrac);
    // The sum is whole apart from float error, so it is rounded: 34.5 + 1.5 gives 36, and a hair
    // below 36 would be cut to 35 by a plain cast.
    latency = static_cast<int> (std::lroundf (uncompensatedLatency + fractionalDelay));

    for (auto& c : channels)
    {
        for (int n = 0; n < 2; ++n)
        {
            // For the down lines this counts the stage's output samples, since its input is split
            // into an even and an odd half of that length.
            const int numIn = maxBlock << n; // base rate for stage 0, 2x for stage 1
            c.upLine[n].allocate (stages[n].up.span(), numIn);
            c.downEven[n].allocate (stages[n].down.span(), numIn);
            // The odd line's history is as long as the number of outer taps, n + 1. Reading it
            // from its start therefore gives the odd samples with the delay the centre tap needs.
            c.downOdd[n].allocate (static_cast<int> (stages[n].down.outer.size()), numIn);
        }

        // Holds the 2x signal between the stages when they run one after the other.
        c.twice.assign (static_cast<size_t> (2 * maxBlock), 0.0f);
    }

    oversampledStride = roundedToLines (factor * maxBlock);
    oversampledLength = factor * maxBlock;
    oversampled.assign (static_cast<size_t> (2 * oversampledStride), 0.0f);

    reset();
}

// Clears the signal memory but keeps filters, kernel and buffer sizes. Nothing is allocated here.
void Oversampler::reset() noexcept
{
    for (auto& c : channels)
    {
        // Each member is an array of two lines that decays to a pointer, so lines[n] reaches both
        // stages.
        for (auto* lines : { c.upLine, c.downEven, c.downOdd })
            for (int n = 0; n < 2; ++n)
                lines[n].clear();

        std::fill (c.twice.begin(), c.twice.end(), 0.0f);
    }

    std::fill (oversampled.begin(), oversampled.end(), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        compensation.in[ch] = compensation.out[ch] = 0.0f;
}

// Takes numIn samples per channel and writes 2 * numIn. The order is fixed: make room, write the
// input behind the history, convolve, then advance.
void Oversampler::upStage (int stage, int numChannels, const float* const* in, float* const* out, int numIn) noexcept
{
    const Filter& f = stages[stage].up;
    const int span = f.span();
    float* lines[2] {};

    // JUCE's stage doubles each input sample as it enters the delay line.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        lines[ch] = channels[ch].upLine[stage].makeRoom (numIn);

        for (int i = 0; i < numIn; ++i)
            lines[ch][span + i] = 2 * in[ch][i];
    }

    // Borrows the filter's tap array, so it must not outlive it or a new prepare.
    const halfband::Taps taps { f.outer.data(), static_cast<int> (f.outer.size()), span, f.centre };

   #if KDV_AVX_KERNELS
    if (kernel == Kernel::avx512 && numChannels == 2)
    {
        halfband::upConvolvePairAvx512 (taps, lines[0], lines[1], out[0], out[1], numIn);
    }
    else
   #endif
    {
        // The preprocessor drops the branches a build lacks, and the scalar call closes whatever
        // chain is left. It must stay the last statement of this loop.
        for (int ch = 0; ch < numChannels; ++ch)
        {
           #if KDV_AVX_KERNELS
            if (kernel == Kernel::avx512)
                halfband::upConvolveAvx512 (taps, lines[ch], out[ch], numIn);
            else if (kernel == Kernel::avx)
                halfband::upConvolveAvx (taps, lines[ch], out[ch], numIn);
            else
           #endif
           #if KDV_SSE2_KERNELS
            if (kernel == Kernel::sse2)
                halfband::upConvolve<Sse2Vector> (taps, lines[ch], out[ch], numIn);
            else
           #endif
                halfband::upConvolve<halfband::ScalarVector> (taps, lines[ch], out[ch], numIn);
        }
    }

    // Comes after the convolution, which still reads from the old position; afterwards the block's
    // last samples serve as history for the next one.
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch].upLine[stage].advance (numIn);
}

#if KDV_AVX_KERNELS
void Oversampler::upStagesStereoAvx512 (const float* const* input, float* const* out, int numSamples) noexcept
{
    // The first stage writes its outputs doubled straight into the second stage's lines (the
    // values upStage would double into them from `twice`), so the 2x signal is not stored,
    // reloaded and doubled in a pass of its own between the two convolutions.
    const Filter& first = stages[0].up;
    const Filter& second = stages[1].up;
    const int firstSpan = first.span(), secondSpan = second.span();
    float* firstLines[2] {};
    float* secondLines[2] {};

    for (int ch = 0; ch < 2; ++ch)
    {
        firstLines[ch] = channels[ch].upLine[0].makeRoom (numSamples);
        // The second line needs its room now, because the first convolution writes into it.
        secondLines[ch] = channels[ch].upLine[1].makeRoom (2 * numSamples);

        for (int i = 0; i < numSamples; ++i)
            firstLines[ch][firstSpan + i] = 2 * input[ch][i];
    }

    const halfband::Taps firstTaps { first.outer.data(), static_cast<int> (first.outer.size()), firstSpan, first.centre };
    const halfband::Taps secondTaps { second.outer.data(), static_cast<int> (second.outer.size()), secondSpan, second.centre };

    // Writing starts behind the second line's history, which stays in front for the convolution
    // that follows. The two calls cannot be swapped.
    halfband::upConvolvePairDoubledAvx512 (firstTaps, firstLines[0], firstLines[1],
                                           secondLines[0] + secondSpan, secondLines[1] + secondSpan, numSamples);
    halfband::upConvolvePairAvx512 (secondTaps, secondLines[0], secondLines[1], out[0], out[1], 2 * numSamples);

    for (int ch = 0; ch < 2; ++ch)
    {
        channels[ch].upLine[0].advance (numSamples);
        channels[ch].upLine[1].advance (2 * numSamples);
    }
}
#endif

#if KDV_AVX_KERNELS
// Runs stage 1, then stage 0. With a state, the recursion runs along with the last convolution and
// writes to dest; without one, dest is not read and may be null.
void Oversampler::downStagesStereoAvx512 (const float* const* in, float* const* out, int numSamples,
                                          StereoRecursionState* state, bool compensate, int colour,
                                          float* const* dest) noexcept
{
    // The second stage's outputs go straight into the first stage's even and odd lines (what
    // downStage would deinterleave them into from `twice`).
    const Filter& second = stages[1].down;
    const Filter& first = stages[0].down;
    const int secondSpan = second.span(), firstSpan = first.span();
    const int secondOdd = static_cast<int> (second.outer.size()), firstOdd = static_cast<int> (first.outer.size());
    float* secondEven[2] {};
    float* secondOddLine[2] {};
    float* firstEven[2] {};
    float* firstOddLine[2] {};

    for (int ch = 0; ch < 2; ++ch)
    {
        secondEven[ch] = channels[ch].downEven[1].makeRoom (2 * numSamples);
        secondOddLine[ch] = channels[ch].downOdd[1].makeRoom (2 * numSamples);
        firstEven[ch] = channels[ch].downEven[0].makeRoom (numSamples);
        firstOddLine[ch] = channels[ch].downOdd[0].makeRoom (numSamples);
        // The oversampled input is the one signal still to be split in a pass of its own.
        deinterleave (in[ch], secondEven[ch] + secondSpan, secondOddLine[ch] + secondOdd, 2 * numSamples);
    }

    const halfband::Taps secondTaps { second.outer.data(), secondOdd, secondSpan, second.centre };
    const halfband::Taps firstTaps { first.outer.data(), firstOdd, firstSpan, first.centre };

    // Produces 2 * numSamples outputs, an even count as the split needs, so numSamples go behind
    // the history of each first-stage line.
    halfband::downConvolvePairSplitAvx512 (secondTaps, secondEven[0], secondOddLine[0], secondEven[1], secondOddLine[1],
                                           firstEven[0] + firstSpan, firstOddLine[0] + firstOdd,
                                           firstEven[1] + firstSpan, firstOddLine[1] + firstOdd, 2 * numSamples);
    if (state == nullptr)
        halfband::downConvolvePairAvx512 (firstTaps, firstEven[0], firstOddLine[0], firstEven[1], firstOddLine[1],
                                          out[0], out[1], numSamples);
    else
        halfband::downConvolvePairRecursingAvx512 (firstTaps, firstEven[0], firstOddLine[0], firstEven[1], firstOddLine[1],
                                                   out[0], out[1], numSamples, *state, compensate, colour, dest[0], dest[1]);

    for (int ch = 0; ch < 2; ++ch)
    {
        channels[ch].downEven[1].advance (2 * numSamples);
        channels[ch].downOdd[1].advance (2 * numSamples);
        channels[ch].downEven[0].advance (numSamples);
        channels[ch].downOdd[0].advance (numSamples);
    }
}
#endif

// Reads 2 * numOut samples per channel and writes numOut. Like upStage, it advances its lines
// after the convolution has read them.
void Oversampler::downStage (int stage, int numChannels, const float* const* in, float* const* out, int numOut) noexcept
{
    const Filter& f = stages[stage].down;
    const int span = f.span();
    const int oddHistory = static_cast<int> (f.outer.size()); // JUCE's circular buffer of n + 1
    float* even[2] {};
    float* odd[2] {};

    for (int ch = 0; ch < numChannels; ++ch)
    {
        even[ch] = channels[ch].downEven[stage].makeRoom (numOut);
        odd[ch] = channels[ch].downOdd[stage].makeRoom (numOut);
        deinterleave (in[ch], even[ch] + span, odd[ch] + oddHistory, numOut);
    }

    const halfband::Taps taps { f.outer.data(), oddHistory, span, f.centre };

   #if KDV_AVX_KERNELS
    if (kernel == Kernel::avx512 && numChannels == 2)
    {
        halfband::downConvolvePairAvx512 (taps, even[0], odd[0], even[1], odd[1], out[0], out[1], numOut);
    }
    else
   #endif
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
           #if KDV_AVX_KERNELS
            if (kernel == Kernel::avx512)
                halfband::downConvolveAvx512 (taps, even[ch], odd[ch], out[ch], numOut);
            else if (kernel == Kernel::avx)
                halfband::downConvolveAvx (taps, even[ch], odd[ch], out[ch], numOut);
            else
           #endif
           #if KDV_SSE2_KERNELS
            if (kernel == Kernel::sse2)
                halfband::downConvolve<Sse2Vector> (taps, even[ch], odd[ch], out[ch], numOut);
            else
           #endif
                halfband::downConvolve<halfband::ScalarVector> (taps, even[ch], odd[ch], out[ch], numOut);
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        channels[ch].downEven[stage].advance (numOut);
        channels[ch].downOdd[stage].advance (numOut);
    }
}

// Channels beyond the second are ignored. A block longer than maxBlock would overrun the buffers,
// so callers have to split it.
void Oversampler::processUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    const int nc = std::min (numChannels, 2);

    jassert (numSamples <= maxBlock); // the callers split longer blocks

    if (maxBlock == 0 || numSamples <= 0)
        return;

    // Computed for this block, not for maxBlock. Neither value exceeds what prepare allocated as
    // long as numSamples is within maxBlock.
    oversampledStride = roundedToLines (factor * numSamples);
    oversampledLength = factor * numSamples;

    float* twice[2] = { channels[0].twice.data(), channels[1].twice.data() };
    float* up[2] = { getOversampled (0), getOversampled (1) };

   #if KDV_AVX_KERNELS
    // This path leaves the same values in the delay lines as the two separate stages, so going
    // from one to the other between blocks keeps the history intact.
    if (kernel == Kernel::avx512 && nc == 2)
    {
        upStagesStereoAvx512 (input, up, numSamples);
        return;
    }
   #endif

    upStage (0, nc, input, twice, numSamples);
    upStage (1, nc, twice, up, 2 * numSamples);
}

// Leaves out the allpass, so the delay keeps its fractional part when compensation is on. The
// block length has to match the last processUp, since the stride and length are not set again
// here.
void Oversampler::processDownUncompensated (float* const* output, int numChannels, int numSamples) noexcept
{
    const int nc = std::min (numChannels, 2);

    jassert (numSamples <= maxBlock); // the callers split longer blocks

    if (maxBlock == 0 || numSamples <= 0)
        return;

    float* twice[2] = { channels[0].twice.data(), channels[1].twice.data() };
    const float* up[2] = { getOversampled (0), getOversampled (1) };

   #if KDV_AVX_KERNELS
    if (kernel == Kernel::avx512 && nc == 2)
    {
        downStagesStereoAvx512 (up, output, numSamples);
        return;
    }
   #endif

    // The stages run in reverse: for 64 output samples, stage 1 turns 256 into 128 in twice, and
    // stage 0 turns those into 64.
    downStage (1, nc, up, twice, 2 * numSamples);
    downStage (0, nc, twice, output, numSamples);
}

// Does the work and returns true on the AVX-512 kernel alone. On false nothing has been touched,
// and the caller has to run the down path and the recursion itself. Two channels are assumed, and
// the compensation member is left as it was, the memory being in state.
bool Oversampler::processDownRecursing (float* const* output, int numSamples, StereoRecursionState& state,
                                        bool compensate, int colour, float* const* dest) noexcept
{
   #if KDV_AVX_KERNELS
    if (kernel == Kernel::avx512 && maxBlock > 0 && numSamples > 0)
    {
        jassert (numSamples <= maxBlock); // the callers split longer blocks
        const float* up[2] = { getOversampled (0), getOversampled (1) };
        downStagesStereoAvx512 (up, output, numSamples, &state, compensate, colour, dest);
        return true;
    }
   #else
    juce::ignoreUnused (output, numSamples, state, compensate, colour, dest);
   #endif

    return false;
}

void Oversampler::processDown (float* const* output, int numChannels, int numSamples) noexcept
{
    processDownUncompensated (output, numChannels, numSamples);

    // Here output already holds the finished result if no fractional delay is wanted.
    if (! compensation.on || maxBlock == 0)
        return;

    // Both channels in one loop, so that their recursions overlap.
    const int nc = std::min (numChannels, 2);
    Compensation state = compensation; // kept in registers for the loop

    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < nc; ++ch)
            output[ch][i] = state.process (ch, output[ch][i]);

    // The loop worked on a copy; without this write the allpass would start each block from old
    // memory.
    compensation = state;
}

} // namespace dyn
