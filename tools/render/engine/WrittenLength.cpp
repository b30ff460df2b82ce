#include "engine/WrittenLength.h"

#include "errors/RenderError.h"
#include "input/SndfileReader.h"
#include "output/StagedFile.h"

#include <cstdlib>
#include <string>

namespace render
{
void failWrittenFile (const StagedFile& staged, const std::string& why)
{
    failOutput ("cannot write " + staged.shownName() + ": " + why
                + " (disk full?); the output was not written");
}

std::string readBackFailure (const std::string& damage)
{
    return "the file cannot be read back" + (damage.empty() ? std::string() : " (" + damage + ")");
}

void checkWrittenLength (StagedFile& staged, const OutputFormat& format, juce::int64 frames, int numChannels)
{
    if (staged.size() < frames * numChannels * format.pcmBytesPerSample())
        failWrittenFile (staged, "the file came out short");

    if (frames == 0)
        return; // nothing to read back: libsndfile takes an empty file for a cut-off one

    // A WAV is read back by the writer's own format (it writes RF64 past 4 GiB); the size
    // check above shows its data is there. The others by libsndfile, which also notes a data
    // chunk that runs past the end of the file.
    auto stream = staged.readBack();
    std::string damage;
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (format.container == OutputFormat::Container::wav)
        reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    else
        reader = openSndfileReader (stream, damage, true);
    if (reader == nullptr)
        failWrittenFile (staged, readBackFailure (damage));

    if (reader->lengthInSamples != frames)
        failWrittenFile (staged, "the file holds " + std::to_string (reader->lengthInSamples) + " frames of the " + std::to_string (frames)
                           + " rendered");

    // A FLAC stream's header is written before its frames: only decoding shows they are all there.
    if (format.container == OutputFormat::Container::flac)
    {
        constexpr int chunkFrames = 65536;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, chunkFrames);
        for (juce::int64 position = 0; position < frames; position += chunkFrames)
            if (! reader->read (&buffer, 0, (int) std::min<juce::int64> (chunkFrames, frames - position), position, true, true))
                failWrittenFile (staged, "the file cannot be decoded to its end (" + sndfileDamage (*reader) + ")");
    }
}

void checkDecodedLength (const StagedFile& staged, juce::int64 decoded, juce::int64 frames)
{
    if (std::llabs (decoded - frames) > encoderPaddingFrames)
        failWrittenFile (staged, "the file decodes to " + std::to_string (decoded) + " frames of the " + std::to_string (frames) + " rendered");
}

} // namespace render
