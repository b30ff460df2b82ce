#pragma once

// The inner loops of the half-band FIR stages, written once for any vector type (a traits
// struct V: width, zero, load, store, broadcast, add, mul, interleaveStore).
//
// Every output sample is computed with the operations and order of JUCE's
// Oversampling2TimesEquirippleFIR:
//     acc = 0;  for t = 0 ... n:  acc += (older[t] + newer[t]) * tap[t]
// (the down path then adds odd * centre). A vector lane does exactly these single-precision
// operations for its own output sample, so the vector width never changes a result. Several
// accumulators run side by side because each one is a serial chain of additions.
//
// This header is included by one translation unit per instruction set, each compiled with its
// own target flags. Everything here therefore has internal linkage and uses nothing from the
// standard library: no inline function may be shared between units built for different CPUs.

namespace dyn
{
struct StereoRecursionState;
}

namespace dyn::halfband
{

// One stage's non-zero taps: the outer taps fir[0], fir[2], ... fir[2n] (numTaps = n + 1) and
// the centre tap fir[2n + 1]. `span` = 2n + 1: the distance between the two samples that share
// tap 0, i.e. the history a stage keeps.
struct Taps
{
    const float* outer;
    int numTaps;
    int span;
    float centre;
};

// The AVX versions, in their own translation unit (built with -mavx, called only when the CPU
// has AVX).
void upConvolveAvx (const Taps& k, const float* line, float* out, int count) noexcept;
void downConvolveAvx (const Taps& k, const float* even, const float* odd, float* out, int count) noexcept;

// The AVX-512 versions (built with -mavx512f, called only when the CPU has AVX-512F).
void upConvolveAvx512 (const Taps& k, const float* line, float* out, int count) noexcept;
void downConvolveAvx512 (const Taps& k, const float* even, const float* odd, float* out, int count) noexcept;

// Two channels of one stage at once (a and b): blocks too short for four accumulators per
// channel run two per channel, both channels in one loop, so four chains still overlap.
void upConvolvePairAvx512 (const Taps& k, const float* lineA, const float* lineB, float* outA, float* outB, int count) noexcept;
void downConvolvePairAvx512 (const Taps& k, const float* evenA, const float* oddA, const float* evenB, const float* oddB,
                             float* outA, float* outB, int count) noexcept;

// upConvolvePairAvx512 with every output doubled as it is stored: what the next stage's line
// holds (JUCE doubles each sample entering a stage; 2 x is exact, so these are the bits of
// storing, reloading and doubling), written straight into that line, one pass fewer.
void upConvolvePairDoubledAvx512 (const Taps& k, const float* lineA, const float* lineB, float* outA, float* outB, int count) noexcept;

// downConvolvePairAvx512 with its outputs stored as the next stage's input: the even ones to
// evenOutA/B, the odd ones to oddOutA/B (count even), in place of a pass that deinterleaves them.
void downConvolvePairSplitAvx512 (const Taps& k, const float* evenA, const float* oddA, const float* evenB, const float* oddB,
                                  float* evenOutA, float* oddOutA, float* evenOutB, float* oddOutB, int count) noexcept;

// downConvolvePairAvx512, with the colour stage's recursions (StereoRecursion.h) run over its
// outputs out[0..count) of both channels into dest (as `colour` writes), each vector's sixteen
// recursion steps interleaved with the next vector's taps, so the serial recursion and the
// convolution overlap in the core. The same bits as the convolution, then the recursion.
void downConvolvePairRecursingAvx512 (const Taps& k, const float* evenA, const float* oddA, const float* evenB,
                                      const float* oddB, float* outA, float* outB, int count,
                                      StereoRecursionState& state, bool compensate, int colour,
                                      float* destA, float* destB) noexcept;

namespace
{

// Stores a vector of down-path outputs from output index i on: to out + i, or (split) its even
// lanes to out + i / 2 and its odd ones to oddOut + i / 2 (i even).
template <class V, bool split>
inline void storeDownOutputs (float* out, float* oddOut, int i, typename V::V x) noexcept
{
    if constexpr (split)
        V::splitStore (out + i / 2, oddOut + i / 2, x);
    else
        V::store (out + i, x);
}

// Stores a and b interleaved (see V::interleaveStore), doubled when the caller writes into the
// next stage's line.
template <class V, bool doubled>
inline void storeOutputs (float* p, typename V::V a, typename V::V b) noexcept
{
    if constexpr (doubled)
    {
        const auto two = V::broadcast (2.0f);
        V::interleaveStore (p, V::mul (two, a), V::mul (two, b));
    }
    else
    {
        V::interleaveStore (p, a, b);
    }
}

// Up-sampling convolution. line[0 ... span + count) holds 2 x input, history first; writes
// 2 x count samples to out, interleaved: out[2i] = the outer-tap sum, out[2i + 1] =
// line[i + span - n] x centre (the one sample on the centre tap).
template <class V, bool doubled = false>
int upConvolveWide (const Taps& k, const float* line, float* out, int count) noexcept
{
    constexpr int w = V::width;
    const int n = k.numTaps - 1;
    const auto centre = V::broadcast (k.centre);
    int i = 0;

    for (; i + 4 * w <= count; i += 4 * w)
    {
        auto a0 = V::zero(), a1 = V::zero(), a2 = V::zero(), a3 = V::zero();
        const float* lo = line + i;
        const float* hi = line + i + k.span;

        for (int t = 0; t < k.numTaps; ++t)
        {
            const auto c = V::broadcast (k.outer[t]);
            a0 = V::add (a0, V::mul (V::add (V::load (lo + t),         V::load (hi - t)),         c));
            a1 = V::add (a1, V::mul (V::add (V::load (lo + t + w),     V::load (hi - t + w)),     c));
            a2 = V::add (a2, V::mul (V::add (V::load (lo + t + 2 * w), V::load (hi - t + 2 * w)), c));
            a3 = V::add (a3, V::mul (V::add (V::load (lo + t + 3 * w), V::load (hi - t + 3 * w)), c));
        }

        const float* mid = hi - n;
        storeOutputs<V, doubled> (out + 2 * i,         a0, V::mul (V::load (mid),         centre));
        storeOutputs<V, doubled> (out + 2 * i + 2 * w, a1, V::mul (V::load (mid + w),     centre));
        storeOutputs<V, doubled> (out + 2 * i + 4 * w, a2, V::mul (V::load (mid + 2 * w), centre));
        storeOutputs<V, doubled> (out + 2 * i + 6 * w, a3, V::mul (V::load (mid + 3 * w), centre));
    }

    // Two accumulators where four no longer fit: a small block's chains still overlap.
    for (; i + 2 * w <= count; i += 2 * w)
    {
        auto a0 = V::zero(), a1 = V::zero();
        const float* lo = line + i;
        const float* hi = line + i + k.span;

        for (int t = 0; t < k.numTaps; ++t)
        {
            const auto c = V::broadcast (k.outer[t]);
            a0 = V::add (a0, V::mul (V::add (V::load (lo + t),     V::load (hi - t)),     c));
            a1 = V::add (a1, V::mul (V::add (V::load (lo + t + w), V::load (hi - t + w)), c));
        }

        const float* mid = hi - n;
        storeOutputs<V, doubled> (out + 2 * i,         a0, V::mul (V::load (mid),     centre));
        storeOutputs<V, doubled> (out + 2 * i + 2 * w, a1, V::mul (V::load (mid + w), centre));
    }

    return i;
}

// The whole convolution: the wide loops, then one vector at a time, then single samples.
template <class V, bool doubled = false>
void upConvolve (const Taps& k, const float* line, float* out, int count) noexcept
{
    constexpr int w = V::width;
    const int n = k.numTaps - 1;
    const auto centre = V::broadcast (k.centre);
    int i = upConvolveWide<V, doubled> (k, line, out, count);

    for (; i + w <= count; i += w)
    {
        auto a = V::zero();

        for (int t = 0; t < k.numTaps; ++t)
            a = V::add (a, V::mul (V::add (V::load (line + i + t), V::load (line + i + k.span - t)), V::broadcast (k.outer[t])));

        storeOutputs<V, doubled> (out + 2 * i, a, V::mul (V::load (line + i + k.span - n), centre));
    }

    for (; i < count; ++i)
    {
        float a = 0.0f;

        for (int t = 0; t < k.numTaps; ++t)
            a += (line[i + t] + line[i + k.span - t]) * k.outer[t];

        const float c = line[i + k.span - n] * k.centre;
        out[2 * i] = doubled ? 2 * a : a;
        out[2 * i + 1] = doubled ? 2 * c : c;
    }
}

// Down-sampling convolution. even[0 ... span + count) holds the even input samples and
// odd[0 ... count) the odd ones already delayed by n + 1, history first; writes count samples:
// out[i] = (outer-tap sum over even) + odd[i] x centre.
template <class V, bool split = false>
int downConvolveWide (const Taps& k, const float* even, const float* odd, float* out, int count, float* oddOut = nullptr) noexcept
{
    constexpr int w = V::width;
    const auto centre = V::broadcast (k.centre);
    int i = 0;

    for (; i + 4 * w <= count; i += 4 * w)
    {
        auto a0 = V::zero(), a1 = V::zero(), a2 = V::zero(), a3 = V::zero();
        const float* lo = even + i;
        const float* hi = even + i + k.span;

        for (int t = 0; t < k.numTaps; ++t)
        {
            const auto c = V::broadcast (k.outer[t]);
            a0 = V::add (a0, V::mul (V::add (V::load (lo + t),         V::load (hi - t)),         c));
            a1 = V::add (a1, V::mul (V::add (V::load (lo + t + w),     V::load (hi - t + w)),     c));
            a2 = V::add (a2, V::mul (V::add (V::load (lo + t + 2 * w), V::load (hi - t + 2 * w)), c));
            a3 = V::add (a3, V::mul (V::add (V::load (lo + t + 3 * w), V::load (hi - t + 3 * w)), c));
        }

        storeDownOutputs<V, split> (out, oddOut, i, V::add (a0, V::mul (V::load (odd + i),         centre)));
        storeDownOutputs<V, split> (out, oddOut, i + w, V::add (a1, V::mul (V::load (odd + i + w),     centre)));
        storeDownOutputs<V, split> (out, oddOut, i + 2 * w, V::add (a2, V::mul (V::load (odd + i + 2 * w), centre)));
        storeDownOutputs<V, split> (out, oddOut, i + 3 * w, V::add (a3, V::mul (V::load (odd + i + 3 * w), centre)));
    }

    for (; i + 2 * w <= count; i += 2 * w)
    {
        auto a0 = V::zero(), a1 = V::zero();
        const float* lo = even + i;
        const float* hi = even + i + k.span;

        for (int t = 0; t < k.numTaps; ++t)
        {
            const auto c = V::broadcast (k.outer[t]);
            a0 = V::add (a0, V::mul (V::add (V::load (lo + t),     V::load (hi - t)),     c));
            a1 = V::add (a1, V::mul (V::add (V::load (lo + t + w), V::load (hi - t + w)), c));
        }

        storeDownOutputs<V, split> (out, oddOut, i, V::add (a0, V::mul (V::load (odd + i),     centre)));
        storeDownOutputs<V, split> (out, oddOut, i + w, V::add (a1, V::mul (V::load (odd + i + w), centre)));
    }

    return i;
}

template <class V, bool split = false>
void downConvolve (const Taps& k, const float* even, const float* odd, float* out, int count, float* oddOut = nullptr) noexcept
{
    constexpr int w = V::width;
    const auto centre = V::broadcast (k.centre);
    int i = downConvolveWide<V, split> (k, even, odd, out, count, oddOut);

    for (; i + w <= count; i += w)
    {
        auto a = V::zero();

        for (int t = 0; t < k.numTaps; ++t)
            a = V::add (a, V::mul (V::add (V::load (even + i + t), V::load (even + i + k.span - t)), V::broadcast (k.outer[t])));

        storeDownOutputs<V, split> (out, oddOut, i, V::add (a, V::mul (V::load (odd + i), centre)));
    }

    for (; i < count; ++i)
    {
        float a = 0.0f;

        for (int t = 0; t < k.numTaps; ++t)
            a += (even[i + t] + even[i + k.span - t]) * k.outer[t];

        const float y = a + odd[i] * k.centre;

        if constexpr (split)
            (i % 2 == 0 ? out : oddOut)[i / 2] = y;
        else
            out[i] = y;
    }
}

// Both channels, two accumulators each, over whole multiples of 2 x width from `from` on;
// returns where they stopped. Each output sample's operations are those of upConvolve.
template <class V, bool doubled = false>
int upConvolvePairWide (const Taps& k, const float* lineA, const float* lineB, float* outA, float* outB, int from, int count) noexcept
{
    constexpr int w = V::width;
    const int n = k.numTaps - 1;
    const auto centre = V::broadcast (k.centre);
    int i = from;

    for (; i + 2 * w <= count; i += 2 * w)
    {
        auto a0 = V::zero(), a1 = V::zero(), b0 = V::zero(), b1 = V::zero();
        const float* loA = lineA + i;
        const float* hiA = lineA + i + k.span;
        const float* loB = lineB + i;
        const float* hiB = lineB + i + k.span;

        for (int t = 0; t < k.numTaps; ++t)
        {
            const auto c = V::broadcast (k.outer[t]);
            a0 = V::add (a0, V::mul (V::add (V::load (loA + t),     V::load (hiA - t)),     c));
            b0 = V::add (b0, V::mul (V::add (V::load (loB + t),     V::load (hiB - t)),     c));
            a1 = V::add (a1, V::mul (V::add (V::load (loA + t + w), V::load (hiA - t + w)), c));
            b1 = V::add (b1, V::mul (V::add (V::load (loB + t + w), V::load (hiB - t + w)), c));
        }

        storeOutputs<V, doubled> (outA + 2 * i,         a0, V::mul (V::load (hiA - n),     centre));
        storeOutputs<V, doubled> (outA + 2 * i + 2 * w, a1, V::mul (V::load (hiA - n + w), centre));
        storeOutputs<V, doubled> (outB + 2 * i,         b0, V::mul (V::load (hiB - n),     centre));
        storeOutputs<V, doubled> (outB + 2 * i + 2 * w, b1, V::mul (V::load (hiB - n + w), centre));
    }

    return i;
}

template <class V, bool split = false>
int downConvolvePairWide (const Taps& k, const float* evenA, const float* oddA, const float* evenB, const float* oddB,
                          float* outA, float* outB, int from, int count, float* oddOutA = nullptr, float* oddOutB = nullptr) noexcept
{
    constexpr int w = V::width;
    const auto centre = V::broadcast (k.centre);
    int i = from;

    for (; i + 2 * w <= count; i += 2 * w)
    {
        auto a0 = V::zero(), a1 = V::zero(), b0 = V::zero(), b1 = V::zero();
        const float* loA = evenA + i;
        const float* hiA = evenA + i + k.span;
        const float* loB = evenB + i;
        const float* hiB = evenB + i + k.span;

        for (int t = 0; t < k.numTaps; ++t)
        {
            const auto c = V::broadcast (k.outer[t]);
            a0 = V::add (a0, V::mul (V::add (V::load (loA + t),     V::load (hiA - t)),     c));
            b0 = V::add (b0, V::mul (V::add (V::load (loB + t),     V::load (hiB - t)),     c));
            a1 = V::add (a1, V::mul (V::add (V::load (loA + t + w), V::load (hiA - t + w)), c));
            b1 = V::add (b1, V::mul (V::add (V::load (loB + t + w), V::load (hiB - t + w)), c));
        }

        storeDownOutputs<V, split> (outA, oddOutA, i, V::add (a0, V::mul (V::load (oddA + i),     centre)));
        storeDownOutputs<V, split> (outA, oddOutA, i + w, V::add (a1, V::mul (V::load (oddA + i + w), centre)));
        storeDownOutputs<V, split> (outB, oddOutB, i, V::add (b0, V::mul (V::load (oddB + i),     centre)));
        storeDownOutputs<V, split> (outB, oddOutB, i + w, V::add (b1, V::mul (V::load (oddB + i + w), centre)));
    }

    return i;
}

// One lane: the portable path.
struct ScalarVector
{
    using V = float;
    static constexpr int width = 1;
    static V zero() noexcept                     { return 0.0f; }
    static V load (const float* p) noexcept      { return *p; }
    static void store (float* p, V x) noexcept   { *p = x; }
    static V broadcast (float x) noexcept        { return x; }
    static V add (V a, V b) noexcept             { return a + b; }
    static V mul (V a, V b) noexcept             { return a * b; }
    static void interleaveStore (float* p, V a, V b) noexcept { p[0] = a; p[1] = b; }
};

} // namespace
} // namespace dyn::halfband
