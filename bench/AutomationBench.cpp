// processBlock under a host's automation (tests/alloc/AutomationLanes.h: every parameter moves
// on every block) against the same chain at still settings, and the slowest of 100,000 blocks.
// Both are single-iteration benchmarks that time each processBlock call themselves (a monotonic
// clock, the thread pinned to one CPU) and print their tables; the cases of one table run
// interleaved, round by round, so the ratios come from one run. The automation is applied
// between blocks and not timed: only processBlock is.
//
//     build/bench/kdv_bench --benchmark_filter='^automation/'

#include "Processor.h"
#include "../tests/alloc/AudioThreadHooks.h"
#include "../tests/alloc/AutomationLanes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace
{
constexpr double sampleRate = 48000.0;
const char* const colourNames[] = { "Clean", "Warm", "Tape" };

// Two seconds of stereo noise whose level swings between about -8 and -27 dBFS, so the
// compressor's gain keeps moving; cases read it as a loop.
juce::AudioBuffer<float> makeSignal()
{
    const int length = (int) (2.0 * sampleRate);
    juce::AudioBuffer<float> signal (2, length);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (int i = 0; i < length; ++i)
    {
        const double envelope = 0.4 * (0.55 + 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * 1.3 * i / sampleRate));
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample (ch, i, (float) envelope * dist (rng));
    }

    return signal;
}

// Pins the calling thread to the first CPU it may run on, for as long as it lives.
class PinnedThread
{
public:
    PinnedThread()
    {
        pthread_getaffinity_np (pthread_self(), sizeof original, &original);
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET (cpu, &original))
            {
                cpu_set_t one;
                CPU_ZERO (&one);
                CPU_SET (cpu, &one);
                pthread_setaffinity_np (pthread_self(), sizeof one, &one);
                pinnedCpu = (int) cpu;
                break;
            }
    }

    ~PinnedThread() { pthread_setaffinity_np (pthread_self(), sizeof original, &original); }

    int pinnedCpu = -1;

private:
    cpu_set_t original;
};

// What two back-to-back clock reads measure with nothing between them (the median of many),
// in ns: taken off each block's time in the cost table, where it would dilute the ratios.
double clockOverheadNs()
{
    std::vector<double> samples (20001);
    for (auto& sample : samples)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto end = std::chrono::steady_clock::now();
        sample = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count();
    }
    std::nth_element (samples.begin(), samples.begin() + 10000, samples.end());
    return samples[10000];
}

// One processor fed block after block from the looping signal; a case of the cost table.
struct Case
{
    enum Kind { still, lanes, switching };

    Case (Kind k, int c, int blockSize) : kind (k), colour (c), buffer (2, blockSize)
    {
        processor = std::make_unique<cp::Processor>();
        processor->prepareToPlay (sampleRate, blockSize);

        if (kind == still)
            kdvlanes::applyStatic (*processor, colour);
    }

    // Runs `count` blocks; returns the time spent inside processBlock, in ns.
    double run (const juce::AudioBuffer<float>& signal, int count, kdvhooks::Counts& counts)
    {
        const int n = buffer.getNumSamples();
        double ns = 0.0;

        for (int b = 0; b < count; ++b, ++block)
        {
            if (kind == lanes)
                kdvlanes::applyLanes (*processor, block, 1, colour);
            else if (kind == switching)
                kdvlanes::applyLanes (*processor, block, 1);

            if (position + n > signal.getNumSamples())
                position = 0;
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal, ch, position, n);
            position += n;

            kdvhooks::startCounting();
            const auto start = std::chrono::steady_clock::now();
            processor->processBlock (buffer, midi);
            const auto end = std::chrono::steady_clock::now();
            const auto c = kdvhooks::stopCounting();

            counts.allocations += c.allocations;
            counts.locks += c.locks;
            ns += (double) std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        blocks += count;
        return ns;
    }

    Kind kind;
    int colour;
    std::unique_ptr<cp::Processor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    long block = 0, blocks = 0;
    int position = 0;
    double totalNs = 0.0;
};

const char* hookNote()
{
    return kdvhooks::countsMalloc() ? "operator new, malloc and the pthread/semaphore lock calls counted"
                                    : "operator new counted (a sanitized build: malloc and locks are not)";
}

void automationCost (benchmark::State& state)
{
    const PinnedThread pin;
    const auto signal = makeSignal();
    const double overheadNs = clockOverheadNs();
    kdvhooks::Counts counts;
    double headline = 0.0;

    std::printf ("\nprocessBlock under automation (every parameter set on every block) against still settings,\n"
                 "48 kHz stereo, CPU %d, mean time per block over interleaved rounds, less the clock's own\n"
                 "%.0f ns; %s:\n\n", pin.pinnedCpu, overheadNs, hookNote());
    std::printf ("| block | case | still us/block | automated us/block | automated / still | goal <= 1.1 |\n");
    std::printf ("|---:|---|---:|---:|---:|---|\n");

    for (auto _ : state)
    {
        for (const int blockSize : { 16, 64, 512 })
        {
            // Still, then every lane with the colour held, for each colour; then the colour and
            // the auto make-up switching on every block as well (against the still colours' mean).
            std::vector<std::unique_ptr<Case>> cases;
            for (int colour = 0; colour < 3; ++colour)
                cases.push_back (std::make_unique<Case> (Case::still, colour, blockSize));
            for (int colour = 0; colour < 3; ++colour)
                cases.push_back (std::make_unique<Case> (Case::lanes, colour, blockSize));
            cases.push_back (std::make_unique<Case> (Case::switching, -1, blockSize));

            const int blocksPerRound = std::max (1, 8192 / blockSize);
            for (auto& c : cases) // warm-up: caches, branch history, the smoothers' first ramps
                c->run (signal, 4 * blocksPerRound, counts);

            for (int round = 0; round < 240; ++round)
                for (auto& c : cases)
                    c->totalNs += c->run (signal, blocksPerRound, counts);

            const auto perBlock = [&] (const Case& c) { return (c.totalNs / (double) (240 * blocksPerRound) - overheadNs) / 1000.0; };

            double stillMean = 0.0;
            for (int colour = 0; colour < 3; ++colour)
            {
                const double s = perBlock (*cases[(size_t) colour]);
                const double a = perBlock (*cases[(size_t) colour + 3]);
                stillMean += s / 3.0;
                std::printf ("| %d | %s, lanes | %.3f | %.3f | %.3f | %s |\n", blockSize, colourNames[colour],
                             s, a, a / s, a / s <= 1.1 ? "met" : "not met");
            }

            const double a = perBlock (*cases.back());
            std::printf ("| %d | lanes + colour and auto switching every block (against the still colours' mean) | %.3f | %.3f | %.3f | %s |\n",
                         blockSize, stillMean, a, a / stillMean, a / stillMean <= 1.1 ? "met" : "not met");

            if (blockSize == 64)
                headline = a / stillMean;
        }
    }

    std::printf ("\nAllocations inside processBlock: %ld, lock calls: %ld\n\n", counts.allocations, counts.locks);
    std::fflush (stdout);
    state.counters["switching_x_still_64"] = headline;
    state.counters["allocations"] = (double) counts.allocations;
    state.counters["locks"] = (double) counts.locks;
}

// The slowest block: 100,000 blocks of 64 samples at 48 kHz under the lanes, the colour and
// the auto make-up switching once a second.
void slowestBlock (benchmark::State& state)
{
    constexpr int blockSize = 64;
    constexpr long numBlocks = 100000;
    const long switchEvery = (long) std::lround (sampleRate / blockSize); // one second

    const PinnedThread pin;
    const auto signal = makeSignal();

    cp::Processor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> times ((size_t) numBlocks);
    kdvhooks::Counts counts;
    long allocatingBlocks = 0, lockingBlocks = 0;

    for (auto _ : state)
    {
        int position = 0;
        for (long block = -2000; block < numBlocks; ++block) // the first 2000 warm up, untimed
        {
            kdvlanes::applyLanes (processor, block + 2000, switchEvery);

            if (position + blockSize > signal.getNumSamples())
                position = 0;
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal, ch, position, blockSize);
            position += blockSize;

            kdvhooks::startCounting();
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const auto end = std::chrono::steady_clock::now();
            const auto c = kdvhooks::stopCounting();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));

            if (block < 0)
                continue;

            times[(size_t) block] = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count() / 1000.0;
            counts.allocations += c.allocations;
            counts.locks += c.locks;
            allocatingBlocks += c.allocations > 0 ? 1 : 0;
            lockingBlocks += c.locks > 0 ? 1 : 0;
        }
    }

    auto sorted = times;
    std::sort (sorted.begin(), sorted.end());
    const auto at = [&] (double fraction)
    {
        const auto index = (size_t) std::ceil (fraction * (double) sorted.size()) - 1;
        return sorted[std::min (index, sorted.size() - 1)];
    };

    const double median = at (0.5), p99 = at (0.99), p999 = at (0.999), maximum = sorted.back();
    const bool timeMet = p999 <= 3.0 * median;
    const bool cleanMet = counts.allocations == 0 && counts.locks == 0;

    std::printf ("\nThe slowest block: %ld blocks of %d samples at 48 kHz, stereo, Warm first, every lane on every\n"
                 "block, colour and auto make-up switching every %ld blocks (1 s); CPU %d; times as measured\n"
                 "(the clock's own %.0f ns included); %s:\n\n",
                 numBlocks, blockSize, switchEvery, pin.pinnedCpu, clockOverheadNs(), hookNote());
    std::printf ("| median us | p99 us | p99.9 us | max us | p99.9 / median | goal <= 3 | blocks allocating | blocks locking | goal 0 |\n");
    std::printf ("|---:|---:|---:|---:|---:|---|---:|---:|---|\n");
    std::printf ("| %.2f | %.2f | %.2f | %.2f | %.2f | %s | %ld | %ld | %s |\n\n", median, p99, p999, maximum,
                 p999 / median, timeMet ? "met" : "not met", allocatingBlocks, lockingBlocks, cleanMet ? "met" : "not met");
    std::fflush (stdout);

    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["p999_us"] = p999;
    state.counters["max_us"] = maximum;
    state.counters["p999_x_median"] = p999 / median;
    state.counters["allocations"] = (double) counts.allocations;
    state.counters["locks"] = (double) counts.locks;
}

// Registered at start-up, so kdv_bench's main (bench/ProcessorBench.cpp) runs them with the rest.
const bool registered = []
{
    benchmark::RegisterBenchmark ("automation/cost", automationCost)->Iterations (1)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("automation/slowest_block", slowestBlock)->Iterations (1)->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace
