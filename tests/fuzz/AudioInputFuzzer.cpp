// libFuzzer target: kdv-render's input path on any bytes. Opening (the WAV/AIFF structure
// check, JUCE's WAV and AIFF readers, our FLAC reader, libsndfile's W64, RF64 and CAF, the
// MP3, Ogg Vorbis and Opus decoders, and libavformat/libavcodec for the rest) and reading the whole file as the render does must not
// crash or hang, must refuse with a RenderError or succeed, and must never leave a failed read
// unexplained or let JUCE's reader see another layout than the check did. A compressed
// stream's length is what it decodes to (counted when it opens, bounded by its bytes): it
// must then be read in full, to exactly that length, like any other file to the length its
// header announces.

#include "errors/RenderError.h"
#include "input/InputAudio.h"

#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what, const std::string& detail)
{
    std::fprintf (stderr, "audio input fuzzer: %s %s\n", what, detail.c_str());
    std::abort();
}

// Enough to reach every frame of the seeds many times over; a FLAC header can announce
// hours that a few bytes of constant frames really hold, which would only slow the run.
constexpr juce::int64 maxFramesRead = 1 << 18;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    try
    {
        auto input = render::InputAudio::openStream (std::make_unique<juce::MemoryInputStream> (data, size, false), "fuzz", ".wav");
        auto& reader = input.reader();
        const auto numChannels = (int) reader.numChannels;
        const auto length = std::min (reader.lengthInSamples, maxFramesRead);

        if (numChannels < 1 || numChannels > 2 || reader.lengthInSamples < 0)
            fail ("opened a layout the render cannot take:", std::to_string (numChannels) + " channels, "
                                                             + std::to_string (reader.lengthInSamples) + " frames");

        juce::AudioBuffer<float> buffer (numChannels, 4096);

        for (juce::int64 position = 0; position < length; position += buffer.getNumSamples())
        {
            const auto n = (int) std::min<juce::int64> (buffer.getNumSamples(), length - position);

            if (! reader.read (&buffer, 0, n, position, true, numChannels > 1))
            {
                input.throwIfDamaged();
                fail ("a read failed without naming the damage at frame", std::to_string (position));
            }

            if (input.dataEndedEarly())
                break;
        }

        if (length == reader.lengthInSamples && ! input.dataEndedEarly())
            input.finishReading();
    }
    catch (const render::RenderError& e)
    {
        if (juce::String (e.what()).contains ("header is inconsistent"))
            fail ("the structure check and JUCE's reader disagree:", e.what());
    }

    return 0;
}
