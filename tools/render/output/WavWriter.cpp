/*
 * Picks the writer for a WAV stream: PcmWavWriter for the layouts it handles, JUCE's own for the
 * rest, with the stream owned by whichever is returned.
 */
#include "output/WavWriter.h"

#include "errors/RenderError.h"
#include "output/PcmWavWriter.h"

namespace render
{

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream, double sampleRate,
                                                          int numChannels, int bitsPerSample)
{
    if (PcmWavWriter::handles (numChannels, bitsPerSample))
        return std::make_unique<PcmWavWriter> (std::move (stream), sampleRate, numChannels, bitsPerSample);

    juce::WavAudioFormat wav;
    // JUCE takes the stream over only when it returns a writer, so `stream` keeps ownership until
    // the null check has passed and frees it on failure.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                                          bitsPerSample, {}, 0));
    if (writer == nullptr)
        failOutput ("cannot write a " + std::to_string (numChannels) + "-channel WAV at "
                    + juce::String (sampleRate, 0).toStdString() + " Hz");

    stream.release(); // the writer owns it now
    return writer;
}

} // namespace render
