#pragma once

#include <vector>

namespace dyn
{

struct StereoRecursionState; // StereoRecursion.h

// 4x up- and down-sampling for one or two channels: the two cascaded 2x half-band equiripple
// FIR stages of juce::dsp::Oversampling<float> (order 2, maximum quality, integer latency),
// with JUCE's own filter design and the same arithmetic for every output sample, so the output
// is bit for bit that of JUCE's class. The work is done block by block: each stage keeps a
// linear history that the block extends, and several consecutive outputs share one vector
// register (SSE2 on x86-64, AVX or AVX-512 when the CPU has it, plain C++ elsewhere).
class Oversampler
{
public:
    static constexpr int factor = 4;

    // The instruction sets of the convolution loops; they all give the same bits.
    enum class Kernel { scalar, sse2, avx, avx512 };

    // The fastest kernel this CPU runs.
    static Kernel bestKernel() noexcept;
    static bool isAvailable (Kernel) noexcept;

    // Allocates: designs the filters, sizes every buffer for maxBlockSize base-rate samples per
    // channel and clears all state. Picks bestKernel().
    void prepare (int maxBlockSize);

    // Clears every filter's state without allocating.
    void reset() noexcept;

    // Chooses the kernel (an unavailable one is ignored); for tests and benchmarks.
    void useKernel (Kernel) noexcept;
    Kernel getKernel() const noexcept { return kernel; }

    // Up-samples numSamples (at most the prepared size) of channels 0 ... numChannels - 1
    // (1 or 2) into the oversampled buffers: factor x numSamples samples each.
    void processUp (const float* const* input, int numChannels, int numSamples) noexcept;

    // The oversampled samples of a channel, to be shaped in place between up and down.
    float* getOversampled (int channel) noexcept { return oversampled.data() + channel * oversampledStride; }

    // How many samples from getOversampled (0) on hold the last processUp's 4x signal of
    // channels 0 ... numChannels - 1: the channels lie one after the other (a few samples of
    // padding between them, which nothing reads), so an element-wise shaping covers them in
    // one call.
    int getOversampledSpan (int numChannels) const noexcept { return (numChannels - 1) * oversampledStride + oversampledLength; }

    // Down-samples the first factor x numSamples oversampled samples of each channel into
    // output (numSamples each).
    void processDown (float* const* output, int numChannels, int numSamples) noexcept;

    // JUCE's integer-latency compensation after the down path: a first-order Thiran allpass
    // (juce::dsp::DelayLine's, integer delay 0) in JUCE's order of operations.
    struct Compensation
    {
        bool on = false;
        float alpha = 0.0f;
        float in[2] = { 0.0f, 0.0f }, out[2] = { 0.0f, 0.0f };

        float process (int channel, float x) noexcept
        {
            out[channel] = in[channel] + alpha * (x - out[channel]);
            in[channel] = x;
            return out[channel];
        }
    };

    // processDown without the compensation, for a caller that runs `compensation` itself
    // sample by sample inside its own loop, where its recursion overlaps the caller's.
    void processDownUncompensated (float* const* output, int numChannels, int numSamples) noexcept;

    // For two channels on the AVX-512 kernel: processDownUncompensated into output, with the
    // colour stage's recursions (StereoRecursion.h: this compensation if `compensate`, then
    // the DC filter in `state`) run over the result into dest, interleaved with the last
    // stage's convolution. Returns false, doing nothing, elsewhere.
    bool processDownRecursing (float* const* output, int numSamples, StereoRecursionState& state, bool compensate,
                               int colour, float* const* dest) noexcept;

    Compensation compensation;

    bool isPrepared() const noexcept { return maxBlock > 0; }

    int latency = 0; // at the base rate, rounded to the nearest integer as JUCE reports it

private:
    // One 2x stage's filter: the non-zero taps of the half-band design.
    struct Filter
    {
        std::vector<float> outer; // fir[0], fir[2], ... fir[2n]
        float centre = 0.0f;      // fir[2n + 1]
        int order = 0;            // the FIR order, 4n + 2
        int span() const noexcept { return static_cast<int> (outer.size()) * 2 - 1; }
    };

    struct Stage
    {
        Filter up, down;
    };

    // A linear delay line: `history` samples from `start` on, then room for blocks. Each block
    // is written behind the history and the start moves on by the block, so the history is
    // moved back to the front only when the room behind it runs out (every few blocks, not
    // every block: what small host blocks would otherwise pay each time).
    struct Line
    {
        std::vector<float> samples;
        int start = 0, history = 0;

        void allocate (int historyLength, int blockLength);
        void clear() noexcept;

        // The history's first sample, with room for n samples behind the history.
        float* makeRoom (int n) noexcept;
        void advance (int n) noexcept { start += n; }
    };

    // Per channel, each stage's histories with room for blocks behind them.
    struct ChannelState
    {
        Line upLine[2];   // 2 x input: span history + the block
        Line downEven[2]; // even inputs: span history + the block
        Line downOdd[2];  // odd inputs: n + 1 history + the block
        std::vector<float> twice;       // the 2x signal between the stages
    };

    // One stage for channels 0 ... numChannels - 1 (1 or 2).
    void upStage (int stage, int numChannels, const float* const* in, float* const* out, int numIn) noexcept;
    void downStage (int stage, int numChannels, const float* const* in, float* const* out, int numOut) noexcept;

    // Both up stages for two channels on AVX-512F, the first writing into the second's lines.
    void upStagesStereoAvx512 (const float* const* input, float* const* out, int numSamples) noexcept;

    // Both down stages for two channels on AVX-512F, the second writing into the first's lines.
    void downStagesStereoAvx512 (const float* const* in, float* const* out, int numSamples,
                                 StereoRecursionState* state = nullptr, bool compensate = false, int colour = 0,
                                 float* const* dest = nullptr) noexcept;

    Stage stages[2];
    ChannelState channels[2];

    // The 4x signal of both channels, channel 1 from oversampledStride on: the last block's
    // length rounded up to whole 64-byte lines.
    std::vector<float> oversampled;
    int oversampledStride = 0, oversampledLength = 0;
    int maxBlock = 0;
    Kernel kernel = Kernel::scalar;
};

} // namespace dyn
