/*
 * Wraps a reader so that only the picked channels show. Each read decodes all of the source's
 * channels into scratch buffers, then copies the picked ones to the caller.
 */
#include "input/ChannelPick.h"

namespace render
{
namespace
{
    class ChannelPickReader : public juce::AudioFormatReader
    {
    public:
        // The base class takes the format name before the source is moved from. The scratch
        // buffers are sized from the moved source, so that member must stay declared ahead of
        // them.
        ChannelPickReader (std::unique_ptr<juce::AudioFormatReader> s, std::vector<int> picked)
            : juce::AudioFormatReader (nullptr, s->getFormatName()), source (std::move (s)), channels (std::move (picked)),
              all ((size_t) source->numChannels), pointers ((size_t) source->numChannels + 1, nullptr)
        {
            sampleRate = source->sampleRate;
            bitsPerSample = source->bitsPerSample;
            lengthInSamples = source->lengthInSamples;
            numChannels = (unsigned int) channels.size();
            usesFloatingPointData = source->usesFloatingPointData;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Every channel is decoded (an interleaved file holds them together); the picked
            // ones are copied bit for bit, ints or floats alike.
            for (size_t ch = 0; ch < all.size(); ++ch)
            {
                // Buffers grow but never shrink, so later reads of the same size or less allocate
                // nothing.
                if (all[ch].size() < (size_t) numSamples)
                    all[ch].resize ((size_t) numSamples);
                // Set again on each read, because a resize can move the data.
                pointers[ch] = all[ch].data();
            }

            if (! source->read (pointers.data(), (int) all.size(), startSampleInFile, numSamples, false))
                return false;

            // With channels 2 and 3 picked, destination 0 gets source channel 2 and destination 1
            // gets channel 3. Null destinations are skipped, and those beyond the picked channels
            // are left as they were.
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr && ch < (int) channels.size())
                    std::copy_n (all[(size_t) channels[(size_t) ch]].data(), numSamples, destChannels[ch] + startOffsetInDestBuffer);

            return true;
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> source;
        std::vector<int> channels;
        std::vector<std::vector<int>> all;
        std::vector<int*> pointers;
    };
}

std::unique_ptr<juce::AudioFormatReader> pickChannels (std::unique_ptr<juce::AudioFormatReader> source,
                                                       const std::vector<int>& channels)
{
    return std::make_unique<ChannelPickReader> (std::move (source), channels);
}

} // namespace render
