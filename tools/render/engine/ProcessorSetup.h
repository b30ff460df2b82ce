#pragma once

namespace cp { class Processor; }

namespace render
{

/** Sets the processor up for an offline render: bus layout for the channel count
    (mono or stereo), non-realtime, prepared at the rate and block size. Throws an input
    error for a channel count the processor does not take. */
void prepareProcessor (cp::Processor& processor, int numChannels, double sampleRate, int blockSize);

} // namespace render
