/*
 * Readies a processor for offline rendering: the bus layout is agreed first, so a refusal throws
 * before the rate and block size are set, and prepareToPlay() comes last, once layout, mode and
 * sizes are in place.
 */
#include "engine/ProcessorSetup.h"

#include "errors/RenderError.h"
#include "Processor.h"

#include <string>

namespace render
{

void prepareProcessor (cp::Processor& processor, int numChannels, double sampleRate, int blockSize)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        failInput ("the processor does not take " + std::to_string (numChannels) + " channels");

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

} // namespace render
