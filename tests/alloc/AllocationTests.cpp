// The audio thread must never touch the heap. This executable replaces the global allocation
// functions with counting ones (AudioThreadHooks.cpp) and counts every allocation made while
// processBlock runs (and while a host applies automation on the audio thread, as VST3 hosts do).

#include "AudioThreadHooks.h"
#include "AutomationLanes.h"
#include "Processor.h"
#include "../processor/ProcessorFixture.h"
#include "../support/TestTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace
{
using kdvtest::setLayout;

// Counts the allocations this thread makes while `fn` runs.
template <typename Fn>
long allocationsDuring (Fn&& fn)
{
    return kdvhooks::countDuring (fn).allocations;
}

void setParam (cp::Processor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

} // namespace

// Without this the other tests could pass by counting nothing.
TEST (Allocation, TheCounterSeesAllocations)
{
    // The blocks escape, so the compiler cannot drop an allocation it sees freed unused.
    const auto escape = [] (const void* p) { asm volatile ("" : : "r"(p) : "memory"); };

    EXPECT_GE (allocationsDuring ([&] { std::vector<float> v (100); escape (v.data()); }), 1);
    if (! kdvhooks::countsMalloc())
        return;
    EXPECT_GE (allocationsDuring ([&] { juce::AudioBuffer<float> b (2, 100); escape (b.getReadPointer (0)); }), 1);
    EXPECT_GE (allocationsDuring ([&] { juce::HeapBlock<float> h (100); escape (h.get()); }), 1);
}

// Likewise for the lock hook: JUCE's lock and the standard library's both reach it.
TEST (Allocation, TheLockCounterSeesLocks)
{
    if (! kdvhooks::countsLocks())
        GTEST_SKIP() << "a sanitizer owns the lock calls in this build";

    juce::CriticalSection juceLock;
    std::mutex standardLock;
    EXPECT_EQ (kdvhooks::countDuring ([&] { const juce::ScopedLock l (juceLock); }).locks, 1);
    EXPECT_EQ (kdvhooks::countDuring ([&] { const std::lock_guard l (standardLock); }).locks, 1);
    EXPECT_EQ (kdvhooks::countDuring ([&] { (void) juceLock.tryEnter(); juceLock.exit(); }).locks, 1);
}

// A host's automation on every lane (every parameter, the colour and the auto make-up switching
// on every block), in the block sizes hosts use: no processBlock allocates or takes a lock. The
// parameter changes between the blocks are the host's and are not counted.
TEST (Allocation, AutomationOnEveryBlockNeitherAllocatesNorLocks)
{
    cp::Processor p;
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> storage (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);
    kdvhooks::Counts total;
    long block = 0;

    for (const int n : { 64, 1, 16, 37, 512 })
    {
        for (int k = 0; k < 400; ++k, ++block)
        {
            kdvlanes::applyLanes (p, block, k < 200 ? 1 : 50);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    storage.setSample (ch, i, 0.8f * (random.nextFloat() * 2.0f - 1.0f));

            juce::AudioBuffer<float> view (storage.getArrayOfWritePointers(), 2, n);
            const auto c = kdvhooks::countDuring ([&] { p.processBlock (view, midi); });
            total.allocations += c.allocations;
            total.locks += c.locks;
        }
    }

    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.locks, 0);
}

struct AudioThreadCase
{
    int channels;
    int preparedBlock;
};

void PrintTo (const AudioThreadCase& c, std::ostream* os)
{
    *os << c.channels << " channel(s), prepared for " << c.preparedBlock;
}

class AudioThreadAllocations : public ::testing::TestWithParam<AudioThreadCase>
{
};

// Every colour, blocks from one sample to far beyond the prepared capacity, and parameter
// changes applied on the audio thread between blocks, the way a VST3 host delivers automation.
TEST_P (AudioThreadAllocations, ProcessBlockNeverAllocates)
{
    const int channels = GetParam().channels;
    const int preparedBlock = GetParam().preparedBlock;

    cp::Processor p;
    ASSERT_TRUE (setLayout (p, channels));
    p.prepareToPlay (44100.0, preparedBlock);

    const int capacity = std::max (16, preparedBlock);
    const std::vector<int> sizes { 1, 7, 16, 511, capacity - 1, capacity, capacity + 1, 4096, 16384 };

    juce::AudioBuffer<float> storage (channels, 16384);
    juce::MidiBuffer midi;
    juce::Random random (1);

    // Settings a host may reach between blocks, each a different path through the chain:
    // (threshold, ratio, attack, release, knee, make-up, auto, mix, side-chain, output)
    struct Settings { float values[10]; };
    const Settings settings[] = {
        { { -18.0f, 3.0f, 10.0f, 150.0f, 6.0f, 0.0f, 1.0f, 100.0f, 0.0f, 0.0f } },
        { { -48.0f, 20.0f, 1.0f, 20.0f, 0.0f, 24.0f, 1.0f, 0.0f, 300.0f, 12.0f } },
        { { 0.0f, 1.0f, 100.0f, 1500.0f, 18.0f, 0.0f, 0.0f, 50.0f, 20.0f, -12.0f } },
        { { -30.0f, 8.0f, 3.0f, 80.0f, 4.0f, 6.0f, 1.0f, 37.0f, 119.0f, 3.0f } },
    };
    const char* ids[] = { "cp_threshold", "cp_ratio", "cp_attack", "cp_release", "cp_knee",
                          "cp_makeup", "cp_auto", "cp_mix", "cp_sidechain", "cp_output" };

    for (int colour = 0; colour < 3; ++colour)
    {
        for (const auto& s : settings)
        {
            for (const auto n : sizes)
            {
                SCOPED_TRACE ("colour " + std::to_string (colour) + ", block " + std::to_string (n));

                const auto fill = [&]
                {
                    for (int ch = 0; ch < channels; ++ch)
                        for (int i = 0; i < n; ++i)
                            storage.setSample (ch, i, 0.9f * (random.nextFloat() * 2.0f - 1.0f));
                };

                // Two blocks: the first after the change, the second with the ramps under way.
                fill();
                const auto count = allocationsDuring ([&]
                {
                    setParam (p, "cp_color", (float) colour);
                    for (size_t k = 0; k < std::size (ids); ++k)
                        setParam (p, ids[k], s.values[k]);

                    juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, n);
                    p.processBlock (block, midi);
                    fill();
                    p.processBlock (block, midi);
                });

                EXPECT_EQ (count, 0);

                // Blocks beyond the capacity come out finite and bounded as well.
                float peak = 0.0f;
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        ASSERT_TRUE (std::isfinite (storage.getSample (ch, i))) << "sample " << i;
                        peak = std::max (peak, std::abs (storage.getSample (ch, i)));
                    }
                EXPECT_LT (peak, 400.0f);
            }
        }
    }
}

// A host's stop (reset) and a playing transport that locates and loops between blocks.
TEST (Allocation, ResetAndTransportJumpsNeverAllocate)
{
    cp::Processor p;
    kdvtest::TestTransport transport;
    p.setPlayHead (&transport);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 1000);
    juce::Random random (2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    const auto count = allocationsDuring ([&]
    {
        for (const juce::int64 position : { 0, 1000, 480017, 17, 1017 })
        {
            transport.time = position;
            p.processBlock (buffer, midi);
        }

        p.reset();
        p.processBlock (buffer, midi);
    });

    EXPECT_EQ (count, 0);
}

INSTANTIATE_TEST_SUITE_P (Layouts, AudioThreadAllocations,
                          ::testing::Values (AudioThreadCase { 2, 512 }, AudioThreadCase { 1, 512 },
                                             AudioThreadCase { 2, 8 }, AudioThreadCase { 2, 4096 }),
                          [] (const auto& test)
                          {
                              return (test.param.channels == 1 ? std::string ("Mono") : std::string ("Stereo"))
                                     + std::to_string (test.param.preparedBlock);
                          });
