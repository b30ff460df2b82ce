// The shaping's exact sixteen lanes over every float: glibc's eight-lane tanhf and atanf
// against their sixteen-lane transcriptions on all 2^32 bit patterns, with and without FTZ/DAZ.
// Prints the count of results whose bits differ (NaN payloads included) and exits 1 if any
// does; then the cost per float of each function, the kernels alternated in one run.
//
//   build/bench/kdv_shaping_exhaustive          (a few seconds per core; uses every core)

#include "dsp/Shaping.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{

using dyn::shaping::Kernel;
using dyn::shaping::VectorFunction;

constexpr int chunk = 1 << 14;

// Runs `compare (first bit pattern, inputs, count)` over all 2^32 patterns in chunks, spread
// over the cores; sums what it returns.
std::uint64_t overAllFloats (bool flushed, const std::function<std::uint64_t (const float*, int)>& compare)
{
    const unsigned threads = std::max (1u, std::thread::hardware_concurrency());
    std::atomic<std::uint64_t> total { 0 };
    std::vector<std::thread> pool;

    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back ([&, t] {
            std::unique_ptr<juce::ScopedNoDenormals> ftz;
            if (flushed)
                ftz = std::make_unique<juce::ScopedNoDenormals>();

            std::vector<std::uint32_t> bits (chunk);
            std::vector<float> xs (chunk);
            std::uint64_t differing = 0;

            for (std::uint64_t start = std::uint64_t (t) * chunk; start < (std::uint64_t (1) << 32); start += std::uint64_t (threads) * chunk)
            {
                for (int i = 0; i < chunk; ++i)
                    bits[size_t (i)] = std::uint32_t (start + std::uint64_t (i));
                std::memcpy (xs.data(), bits.data(), sizeof (float) * chunk);
                differing += compare (xs.data(), chunk);
            }

            total += differing;
        });

    for (auto& thread : pool)
        thread.join();

    return total.load();
}

std::uint64_t countDiffering (const std::vector<float>& a, const std::vector<float>& b, int n)
{
    std::uint64_t differing = 0;
    if (std::memcmp (a.data(), b.data(), sizeof (float) * size_t (n)) != 0)
        for (size_t i = 0; i < size_t (n); ++i)
            differing += std::memcmp (&a[i], &b[i], sizeof (float)) != 0 ? 1u : 0u;
    return differing;
}

double nanosecondsPerFloat (const std::function<void (const float*, float*, int)>& run, const std::vector<float>& in)
{
    std::vector<float> out (in.size());
    const auto begin = std::chrono::steady_clock::now();
    for (int k = 0; k < 200; ++k)
        run (in.data(), out.data(), int (in.size()));
    return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - begin).count() / (200.0 * double (in.size()));
}

} // namespace

int main()
{
    std::vector<float> probe (16, 0.5f), out (16);
    if (! dyn::shaping::evaluate (VectorFunction::tanh, Kernel::sixteenLanesExact, probe.data(), out.data(), 16)
        || ! dyn::shaping::evaluate (VectorFunction::tanh, Kernel::eightLanes, probe.data(), out.data(), 16))
    {
        std::puts ("this CPU lacks AVX-512F, or AVX2 and FMA: nothing to compare");
        return 0;
    }

    std::uint64_t everything = 0;

    for (const bool flushed : { false, true })
    {
        for (const auto function : { VectorFunction::tanh, VectorFunction::atan })
        {
            const auto differing = overAllFloats (flushed, [function] (const float* xs, int n) {
                thread_local std::vector<float> eight (chunk), sixteen (chunk);
                dyn::shaping::evaluate (function, Kernel::eightLanes, xs, eight.data(), n);
                dyn::shaping::evaluate (function, Kernel::sixteenLanesExact, xs, sixteen.data(), n);
                return countDiffering (eight, sixteen, n);
            });
            std::printf ("%s, FTZ/DAZ %s: %llu of 2^32 inputs give other bits than glibc's eight lanes\n",
                         function == VectorFunction::tanh ? "tanhf" : "atanf", flushed ? "on " : "off", (unsigned long long) differing);
            everything += differing;
        }
    }

    // Cost per float on the Warm curve's usual inputs, best of 20 alternated rounds.
    std::vector<float> in (2048);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> level (-3.0f, 3.0f);
    for (auto& x : in)
        x = level (random);

    struct Case { const char* name; VectorFunction function; Kernel kernel; double best; };
    Case cases[] = { { "tanhf, glibc's eight lanes", VectorFunction::tanh, Kernel::eightLanes, 1e9 },
                     { "tanhf, exact sixteen lanes", VectorFunction::tanh, Kernel::sixteenLanesExact, 1e9 },
                     { "atanf, glibc's eight lanes", VectorFunction::atan, Kernel::eightLanes, 1e9 },
                     { "atanf, exact sixteen lanes", VectorFunction::atan, Kernel::sixteenLanesExact, 1e9 } };

    for (int round = 0; round < 20; ++round)
        for (auto& c : cases)
            c.best = std::min (c.best, nanosecondsPerFloat ([&c] (const float* x, float* y, int n) {
                dyn::shaping::evaluate (c.function, c.kernel, x, y, n); }, in));

    for (const auto& c : cases)
        std::printf ("%s: %.3f ns per float\n", c.name, c.best);

    return everything == 0 ? 0 : 1;
}
