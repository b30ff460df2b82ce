#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace render
{

/** Integrated loudness and loudness range of a mono or stereo stream (ITU-R BS.1770-4, EBU
    Tech 3341 and 3342), gated and windowed exactly as libebur128 does it (400 ms blocks and
    3 s short-term windows, both hopping 100 ms and 1 s from the start), at a fraction of its
    cost: the K-weighting runs with its state in registers, and each 100 ms step's energy is
    summed once, so a block is the sum of 4 steps and a window the sum of 30.

    Memory stays constant whatever the length: blocks and windows go into histograms of
    0.01 LU bins that keep each bin's count and exact energy sum. The integrated loudness is
    therefore exact but for blocks within 0.01 LU of the relative gate, and each percentile
    of the range is within one bin of the true one (tested against libebur128). */
class KWeightedLoudness
{
public:
    /** One or two channels, each weighted 1.0 (libebur128's default for mono and stereo).
        Throws std::invalid_argument for other channel counts or an unusable sample rate. */
    KWeightedLoudness (int numChannels, double sampleRate);

    /** `numFrames` frames of each channel: channels[c][0 .. numFrames) for every channel c
        the meter was made for. Non-finite samples count as silence. Never allocates. */
    void add (const float* const* channels, int numFrames);
    /** As add(), and also each channel's frames after the first filter (the shelf) in
        shelved[c][0 .. numFrames). */
    void add (const float* const* channels, int numFrames, double* const* shelved);

    /** Each channel's sample peak and, per lane, sum of squares, gathered beside the filter
        (whose recursion leaves the processor's arithmetic units idle most of the time). */
    struct SampleLevels
    {
        float peak = 0.0f;          // largest magnitude
        double squares[2][4] {};    // [channel][frame index of the add() call, modulo 4]
    };

    /** Stereo only: as add(), and also the levels of frames [0, numFrames & ~3) into `levels`
        (non-finite samples count as 0): each square into squares[c][i % 4], in order, as a
        loop over the frames four at a time sums them. */
    void add (const float* const* channels, int numFrames, SampleLevels& levels);

    /** A stretch of a stereo stream that continues an add (channels, n, levels) call, for
        addTogether(): its frames from `left` and `right`. */
    struct Stretch
    {
        const float* left = nullptr;
        const float* right = nullptr;
        SampleLevels* levels = nullptr; // the call's
        int firstLane = 0;              // the stretch's first frame's index in the call, modulo 4
        int countedFrames = 0;          // its frames that are in the call's whole fours
        bool endsCall = false;          // the call ends with it
    };

    /** Two stereo meters, each given a stretch of `numFrames` frames of its own stream (a
        render's input and output, at one rate or at two, anywhere in their steps): the same
        results, bit for bit, as the add (channels, n, levels) calls the stretches make up, at
        less cost, both filters running in one loop, where their recursions overlap. */
    // addTogether()'s: two 2-lane chains, one 4-lane (AVX), or one 8-lane with the shelf beside
    // the high-pass of the fourth frame before (AVX-512F), the best chosen at run time. A meter
    // alone filters with avx512 as with avx.
    enum class Kernel { baseline, avx, avx512 };
    static bool isAvailable (Kernel) noexcept;
    static void addTogether (KWeightedLoudness& a, const Stretch& sa, KWeightedLoudness& b, const Stretch& sb, int numFrames);
    /** As addTogether(), with the given kernel (one isAvailable() says the CPU has). */
    static void addTogether (KWeightedLoudness& a, const Stretch& sa, KWeightedLoudness& b, const Stretch& sb, int numFrames,
                             Kernel kernel);
    /** One meter's stretch alone, as addTogether() runs it. */
    void addStretch (const Stretch& s, int numFrames);

    /** The kernel a stereo meter filters with alone: the baseline's two lanes, or (AVX, the
        best the CPU has unless told) four lanes with the shelf of each frame beside the
        high-pass of the fourth before. The same bits either way. Throws std::invalid_argument
        for a kernel isAvailable() says the CPU lacks. */
    void useKernel (Kernel);
    Kernel kernelInUse() const noexcept { return kernel; }

    /** Counts `numFrames` frames, already K-weighted, whose energies (summed over channels)
        add up to `energy`, spread evenly over them. For a prediction that has no audio. */
    void addSpread (double energy, int numFrames);

    /** LUFS; minus infinity when no block rose above the absolute gate (-70 LUFS). Audio
        shorter than one 400 ms block, which BS.1770 gives no loudness, is measured over its
        whole length as one block (libebur128 gives it none). */
    double integratedLufs() const;
    /** True when the audio so far is shorter than one block (and not empty). */
    bool shorterThanABlock() const noexcept;
    /** LU; 0 for audio too short or too even to have one. */
    double rangeLu() const;

private:
    // Direct form I, both sections in a row: x -> shelf -> u -> high-pass -> y.
    struct ChannelState
    {
        double x1 = 0, x2 = 0, u1 = 0, u2 = 0, y1 = 0, y2 = 0;
    };

    class Histogram
    {
    public:
        Histogram();
        void add (double energy);
        bool empty() const { return total == 0; }
        /** Mean energy of everything counted. */
        double meanEnergy() const;
        /** The first bin at or above `energy`; the bin holding it counts as above when its
            own mean is. */
        int firstBinFrom (double energy) const;
        double gatedMeanFrom (int bin) const;
        /** Mean energy of the bin holding the rank-th value (0-based) counted from `bin` up. */
        double energyAtRank (int bin, std::uint64_t rank) const;
        std::uint64_t countFrom (int bin) const;

    private:
        std::vector<double> energies;
        std::vector<std::uint64_t> counts;
        std::uint64_t total = 0;
    };

    template <bool keepShelved>
    void addFiltering (const float* const* channels, int numFrames, double* const* shelved, SampleLevels* levels = nullptr);
    template <int channels, bool keepShelved>
    double filter (const float* const* in, int numFrames, double* const* shelved);
    template <bool keepShelved, bool withLevels = false>
    double filterStereo (const float* left, const float* right, int numFrames, double* const* shelved,
                         SampleLevels* levels = nullptr, int firstLane = 0, int countedFrames = 0);
    /** filterStereo in the four-lane AVX kernel; `sums` holds each channel's energy so far, in and out. */
    void filterStereoPipelined (const float* left, const float* right, int numFrames, double* const* shelved,
                                SampleLevels* levels, int firstLane, int countedFrames, double* sums);
    template <int numMeters>
    static void together (KWeightedLoudness* const* meters, const Stretch* stretches, int numFrames, Kernel kernel);
    template <int numMeters>
    static void filterTogether (KWeightedLoudness* const* meters, const Stretch* stretches, int offset, int numFrames, Kernel kernel);
    void closePiece();
    void endStep();
    double lastSteps (int n) const;

    int numChannels;
    Kernel kernel;
    int stepFrames; // 100 ms, rounded as libebur128 does
    double shelfB0, shelfB1, shelfB2, shelfA1, shelfA2, highPassA1, highPassA2;
    std::array<ChannelState, 2> state {};

    double stepEnergy = 0;
    double openPiece[2] {}; // addTogether(): each channel's energy in the call's piece of the step so far
    int framesInStep = 0;
    std::int64_t stepsDone = 0;
    std::array<double, 30> steps {}; // the last 3 s of step energies, a ring

    Histogram blocks, shortTerm;
};

} // namespace render
