#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace render
{

/** The output as the file will hold it. An integer WAV cannot hold a sample beyond full scale
    nor every value in between: writing clips and quantises. Converting each stretch here,
    before it is written, lets the meters measure exactly the samples in the file, and counts
    the samples that were clipped. */
class FileSamples
{
public:
    /** `bitsPerSample` of an integer file (24), or 0 for a float file, which keeps every value.
        Where the CPU has AVX2, eight samples at a time, with the same results (`wideLanes`
        false keeps the four-lane loop everywhere, for the tests that compare the two). */
    FileSamples (int numChannels, int maxFrames, int bitsPerSample, bool wideLanes = true);

    /** Frames [start, start + numFrames) of `audio` become, in place, the values the file will
        hold (exactly as JUCE's WAV writer converts them; a float file's are left as they are),
        and those beyond full scale are counted. At most maxFrames at a time. */
    void convert (juce::AudioBuffer<float>& audio, int start, int numFrames);

    /** For an integer file, the frames last converted as the WAV writer's write() takes them:
        32-bit, left-justified, one array per channel. */
    const int** integers() noexcept { return pointers.data(); }

    /** Samples beyond full scale so far: clipped in an integer file, kept in a float one. */
    juce::int64 overFullScale() const noexcept { return over; }

private:
    const int bits;
    const bool eightLanes;
    std::vector<std::vector<int>> channels;
    std::vector<const int*> pointers; // one per channel, then null
    juce::int64 over = 0;
};

} // namespace render
