#include "engine/RateConverter.h"

#include "errors/RenderError.h"

#include <soxr.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace render
{

juce::int64 RateConverter::lengthAt (juce::int64 frames, double fromRate, double toRate) noexcept
{
    // Whole rates in integers: frames up to 2^40 times 384 kHz stay exact.
    const auto from = (juce::int64) std::llround (fromRate), to = (juce::int64) std::llround (toRate);
    if (from <= 0)
        return frames;
    return (frames * to * 2 + from) / (2 * from);
}

const char* RateConverter::libraryVersion() noexcept
{
    return soxr_version();
}

void RateConverter::ignoreLibraryEnvironment()
{
    // Names first: unsetenv() moves the entries of `environ` under a loop over them.
    std::vector<std::string> names;
    for (char** v = environ; *v != nullptr; ++v)
        if (std::strncmp (*v, "SOXR_", 5) == 0)
            names.emplace_back (*v, std::strcspn (*v, "="));
    for (const auto& name : names)
        unsetenv (name.c_str());
}

RateConverter::RateConverter (int numChannels, double fromRate, double toRate, juce::int64 inputFrames, int maxOutputFrames)
    : out (numChannels, std::max (1, maxOutputFrames)), inputPointers ((size_t) numChannels),
      fromPointers ((size_t) numChannels), outputPointers ((size_t) numChannels), expected (lengthAt (inputFrames, fromRate, toRate))
{
    // Planar floats in and out, as the chunks hold them; one thread, beside the others.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    // Its own passband (0.01 dB down at 91 % of the lower Nyquist frequency) and linear phase.
    const auto quality = soxr_quality_spec (SOXR_HQ, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    resampler = soxr_create (fromRate, toRate, (unsigned) numChannels, &error, &io, &quality, &runtime);

    if (error != nullptr || resampler == nullptr)
    {
        if (resampler != nullptr)
            soxr_delete (resampler); // the destructor does not run when the constructor throws
        failOutput ("cannot resample from " + juce::String (fromRate, 0).toStdString() + " Hz to " + juce::String (toRate, 0).toStdString()
                    + " Hz: " + (error != nullptr ? error : "libsoxr refused"));
    }
}

RateConverter::~RateConverter()
{
    soxr_delete (resampler);
}

void RateConverter::push (const juce::AudioBuffer<float>& input, int start, int numFrames, const Sink& sink)
{
    for (size_t ch = 0; ch < inputPointers.size(); ++ch)
        inputPointers[ch] = input.getReadPointer ((int) ch, start);

    drain (inputPointers.data(), (size_t) numFrames, sink);
}

void RateConverter::finish (const Sink& sink)
{
    drain (nullptr, 0, sink); // no input: libsoxr flushes what its filter holds

    // libsoxr's rounding may leave the odd frame short of the length promised.
    while (produced < expected)
    {
        const auto n = (int) std::min<juce::int64> (out.getNumSamples(), expected - produced);
        out.clear (0, n);
        hand (n, sink);
    }
}

void RateConverter::drain (const float* const* input, size_t numFrames, const Sink& sink)
{
    const auto capacity = (size_t) out.getNumSamples();
    size_t consumed = 0;

    // Until the input is taken and an output stretch comes back less than full: then
    // libsoxr holds nothing more it can give for this input.
    for (;;)
    {
        for (size_t ch = 0; ch < outputPointers.size(); ++ch)
        {
            outputPointers[ch] = out.getWritePointer ((int) ch);
            if (input != nullptr)
                fromPointers[ch] = input[ch] + consumed;
        }

        size_t taken = 0, made = 0;
        const auto error = soxr_process (resampler, input != nullptr ? fromPointers.data() : nullptr, numFrames - consumed,
                                         input != nullptr ? &taken : nullptr, outputPointers.data(), capacity, &made);
        if (error != nullptr)
            failOutput (std::string ("cannot resample: ") + error);

        consumed += taken;
        hand ((int) made, sink);

        if (consumed >= numFrames && made < capacity)
            return;
    }
}

void RateConverter::hand (int numFrames, const Sink& sink)
{
    // Past the promised length (the odd frame of libsoxr's rounding), nothing more goes out.
    const auto n = (int) std::min<juce::int64> (numFrames, expected - produced);
    if (n <= 0)
        return;

    sink (out, n);
    produced += n;
}

} // namespace render
