// Hosts that report "playing" with a position that does not move (a count-in clamped to 0,
// scrubbing, a stalled export) through the built .vst3: the compressor works as it does with
// an advancing position.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "BuiltPlugin.h"
#include "../support/TestTransport.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
enum class Clock
{
    advancing, // the position moves on by each block's length
    frozen,    // playing, with the position standing at 0 throughout
    countIn    // half a second of count-in first, its negative times clamped to 0
};

constexpr float probeLevel = 1.0e-3f; // -60 dBFS, far below the threshold

// One second of a loud 1 kHz square wave at 0.9 in the left channel (only in samples 490 to 511 of
// every 512 when `bursts`), hard compression, and the mean gain reduction in dB over that
// second. The gain is read from a constant quiet probe in the right channel: the detector is
// linked, so both channels get the same gain, and the Clean colour passes it on exactly.
double meanGainReductionDb (double rate, int block, Clock clock, bool bursts = false)
{
    auto p = kdvtest::loadBuiltPlugin (rate, block);
    if (p == nullptr)
        return 0.0;

    p->prepareToPlay (rate, block);
    kdvtest::typeValue (*p, "Threshold", "-36 dB");
    kdvtest::typeValue (*p, "Ratio", "10");
    kdvtest::typeValue (*p, "Auto make-up", "off");
    kdvtest::typeValue (*p, "Colour", "Clean");

    kdvtest::TestTransport transport;
    transport.frozen = clock == Clock::frozen;
    transport.clampsNegativeToZero = clock == Clock::countIn;
    transport.time = clock == Clock::countIn ? -(juce::int64) (rate / 2) : 0;
    p->setPlayHead (&transport);

    const int length = (int) rate;
    const int latency = p->getLatencySamples();
    std::vector<float> probeOut;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (int start = 0; start < length + latency; start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const int k = start + i;
            const bool loud = ! bursts || k % 512 >= 490;
            const bool firstHalfCycle = std::fmod (1000.0 * k / rate, 1.0) < 0.5;
            buffer.setSample (0, i, loud ? (firstHalfCycle ? 0.9f : -0.9f) : 0.0f);
            buffer.setSample (1, i, probeLevel);
        }

        p->processBlock (buffer, midi);
        transport.advance (block);
        probeOut.insert (probeOut.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
    }

    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += 20.0 * std::log10 ((double) probeOut[(size_t) (i + latency)] / probeLevel);

    return sum / length;
}
} // namespace

TEST (StandingTransport, CompressesAsWithAnAdvancingPosition)
{
    struct Setup
    {
        double rate;
        int block;
        bool bursts;
    };

    std::vector<Setup> setups { { 48000.0, 512, true } };
    for (const double rate : { 48000.0, 96000.0 })
        for (const int block : { 16, 32, 47, 512 })
            setups.push_back ({ rate, block, false });

    for (const auto& s : setups)
    {
        const auto name = std::to_string ((int) s.rate) + "_" + std::to_string (s.block) + (s.bursts ? "_bursts" : "");
        SCOPED_TRACE (name);

        const auto advancing = meanGainReductionDb (s.rate, s.block, Clock::advancing, s.bursts);
        const auto frozen = meanGainReductionDb (s.rate, s.block, Clock::frozen, s.bursts);
        const auto countIn = meanGainReductionDb (s.rate, s.block, Clock::countIn, s.bursts);

        EXPECT_LT (advancing, -15.0); // the compressor is working hard
        EXPECT_NEAR (frozen, advancing, 0.1);
        EXPECT_NEAR (countIn, advancing, 0.1);

        RecordProperty (name + "_advancing", std::to_string (advancing));
        RecordProperty (name + "_frozen", std::to_string (frozen));
        RecordProperty (name + "_count_in", std::to_string (countIn));
    }
}
