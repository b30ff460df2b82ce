#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

struct soxr;

namespace render
{

/** Changes the sample rate of a stream of audio, chunk by chunk, with libsoxr at its high
    quality (SOXR_HQ: 20 bits, aliases about 130 dB down, on libsoxr's single-precision SIMD
    engine, a quarter cheaper than the 28 bits of SOXR_VHQ that sox's `rate -v` uses).
    libsoxr removes its own filter delay, so output frame k lines up with input time
    k / toRate; the tail is flushed at the end. The output has exactly lengthAt (inputFrames,
    fromRate, toRate) frames: libsoxr's own count, cut or padded with silence by the odd frame
    libsoxr's rounding leaves. */
class RateConverter
{
public:
    /** Takes each stretch of output as it is made: frames [0, numFrames) of the buffer, which
        it may change in place (the conversion to the file's samples clips). */
    using Sink = std::function<void (juce::AudioBuffer<float>& audio, int numFrames)>;

    /** Throws an output error if libsoxr refuses the rates. `maxOutputFrames` bounds each
        stretch handed to a sink. */
    RateConverter (int numChannels, double fromRate, double toRate, juce::int64 inputFrames, int maxOutputFrames);
    ~RateConverter();

    /** Feeds frames [start, start + numFrames) of `input`; what comes out goes to `sink`. */
    void push (const juce::AudioBuffer<float>& input, int start, int numFrames, const Sink& sink);

    /** After the last input: flushes the filter's tail into `sink`, to the exact length. */
    void finish (const Sink& sink);

    /** Frames handed to sinks so far. */
    juce::int64 framesOut() const noexcept { return produced; }

    /** The length of `frames` frames at `fromRate` once at `toRate`: frames × toRate / fromRate,
        rounded to the nearest frame (a half up). */
    static juce::int64 lengthAt (juce::int64 frames, double fromRate, double toRate) noexcept;

    /** libsoxr's version, as it reports itself ("libsoxr-0.1.3"). */
    static const char* libraryVersion() noexcept;

    /** libsoxr takes settings from the environment (SOXR_NUM_THREADS, SOXR_MIN_DFT_SIZE,
        SOXR_USE_SIMD, ...) over the ones it is given: a variable set for another program
        would change the file written (its DFT sizes, its engine) or start its OpenMP
        threads (2.6 times the render's CPU). Removes every SOXR_ variable. For start-up,
        before any other thread runs: the environment is not safe to change beside them. */
    static void ignoreLibraryEnvironment();

private:
    void drain (const float* const* input, size_t numFrames, const Sink& sink);
    void hand (int numFrames, const Sink& sink);

    soxr* resampler = nullptr;
    juce::AudioBuffer<float> out;
    // Pointer tables for libsoxr, kept so that the writer's thread allocates nothing per chunk.
    std::vector<const float*> inputPointers;
    std::vector<const void*> fromPointers;
    std::vector<void*> outputPointers;
    juce::int64 expected, produced = 0;

    JUCE_DECLARE_NON_COPYABLE (RateConverter)
};

} // namespace render
