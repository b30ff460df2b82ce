/*
 * Renders the plug-in editor to a PNG while audio runs through its processor, so that the meters
 * show real levels. The processor is prepared and given half a second of audio, then renderEditor
 * calls back before each tick for more. Both go through push, which shares one read position, so
 * the excerpt continues from call to call. The file is committed only after the PNG was written.
 */
#include "pictures/Snapshot.h"

#include "EditorSnapshot.h"
#include "engine/ProcessorSetup.h"
#include "errors/RenderError.h"
#include "output/StagedFile.h"
#include "Processor.h"

namespace render
{

void writeSnapshot (cp::Processor& processor, const juce::File& file,
                    const juce::AudioBuffer<float>& excerpt, int frames, double sampleRate, int blockSize, float scale,
                    bool overwrite)
{
    const int numChannels = std::max (1, std::min (2, excerpt.getNumChannels()));
    prepareProcessor (processor, numChannels, sampleRate, blockSize);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    int readPosition = 0;

    // Feeds the next n frames of the excerpt (wrapping round) through the processor.
    const auto push = [&] (int n)
    {
        // blockSize must be positive, or n would not fall and the loop would not end.
        while (n > 0)
        {
            const int count = std::min (n, blockSize);

            // Refilled for each block, as processing writes its result into the same memory.
            // Without frames the processor gets silence.
            for (int i = 0; i < count; ++i, readPosition = frames > 0 ? (readPosition + 1) % frames : 0)
                for (int ch = 0; ch < numChannels; ++ch)
                    block.setSample (ch, i, frames > 0 ? excerpt.getSample (ch, readPosition) : 0.0f);

            // Refers to block's channels without copying and is just count long, so a last short
            // block passes no stale samples. At 48000 Hz a tick is 1600 frames: with blocks of
            // 512, three full ones and one of 64.
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, 0, count);
            processor.processBlock (view, midi);
            n -= count;
        }
    };

    // Half a second to settle the compressor, then a host's 30 Hz worth of audio per meter tick.
    push ((int) (0.5 * sampleRate));

    cp::SnapshotOptions options;
    options.scale = scale;
    // Captures this function's locals by reference, so the callback must not outlive the call.
    options.beforeTick = [&] { push ((int) (sampleRate / 30.0)); };

    StagedFile staged (file);

    if (juce::PNGImageFormat png; ! png.writeImageToStream (cp::renderEditor (processor, options), *staged.createStream()))
        failOutput ("cannot write the editor picture \"" + file.getFullPathName().toStdString() + "\"");

    staged.commit (overwrite);
}

} // namespace render
