/*
 * Wraps a two-channel reader in one that reports a single float channel of the same rate and
 * length. Each read pulls the same frame range from the source into a scratch buffer and averages
 * it into the destination, and a failed source read is passed on as a failure. The scratch buffer
 * is shared by all reads, so they must not overlap.
 */
#include "input/MonoMix.h"

namespace render
{
namespace
{
    class MonoMixReader : public juce::AudioFormatReader
    {
    public:
        // The base gets no stream because all reading goes through `source`. It is initialised
        // before the members, so the format name is fetched before `s` is moved from.
        explicit MonoMixReader (std::unique_ptr<juce::AudioFormatReader> s)
            : juce::AudioFormatReader (nullptr, s->getFormatName()), source (std::move (s))
        {
            sampleRate = source->sampleRate;
            bitsPerSample = 32;
            lengthInSamples = source->lengthInSamples;
            numChannels = 1;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            if (both.getNumSamples() < numSamples)
                both.setSize (2, numSamples, false, false, true);

            // Read as float whatever the source's sample type, so the sum cannot overflow.
            if (! source->read (&both, 0, numSamples, startSampleInFile, true, true))
                return false;

            const auto* left = both.getReadPointer (0);
            const auto* right = both.getReadPointer (1);
            if (numDestChannels > 0 && destChannels[0] != nullptr)
            {
                // The int pointers carry floats, as usesFloatingPointData announces. Left 1.0 and
                // right 0.5 give 0.75.
                auto* dest = reinterpret_cast<float*> (destChannels[0]) + startOffsetInDestBuffer;
                for (int i = 0; i < numSamples; ++i)
                    dest[i] = 0.5f * (left[i] + right[i]);
            }
            return true;
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> source;
        juce::AudioBuffer<float> both;
    };
}

std::unique_ptr<juce::AudioFormatReader> mixToMono (std::unique_ptr<juce::AudioFormatReader> source)
{
    jassert (source->numChannels == 2);
    return std::make_unique<MonoMixReader> (std::move (source));
}

} // namespace render
