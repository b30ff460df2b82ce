// What the resampler itself costs, apart from the render around it: kdv-render's
// RateConverter (libsoxr at SOXR_HQ, planar floats, as the writer's thread feeds it chunk by
// chunk) against libsoxr called bare with the same settings (so the wrapper's own share
// shows), and the other ways libsoxr could run: interleaved floats; SOXR_VHQ (sox's
// `rate -v`); HQ's own design on its other engines (the double-precision AVX one, asked for
// by SOXR_DOUBLE_PRECISION, and the plain C float one, SOXR_USE_SIMD=0); with 4 096-point
// DFTs in place of its 2 048 (log2_min_dft_size 12: other arithmetic, the same filter); fed
// in blocks of its DFT stage's input (802 frames from 48 kHz); and with its OpenMP threads
// (num_threads 0). Each case runs once per round, the rounds alternate the cases, and the
// medians of each case's CPU time (the process's, every thread) are printed as seconds per
// minute of stereo and as times real time.
//
//   kdv_resampler_cost [seconds] [rounds]      (defaults: 120 s of stereo, 7 rounds)

#include "engine/RateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Every thread's: libsoxr's OpenMP case runs some of its work on others.
double cpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

constexpr int chunkFrames = 16384; // the engine's hand-over between threads
constexpr int numChannels = 2;

// Music-like stereo: a few tones and a little noise, different in each channel. libsoxr's
// cost does not depend on what it is fed (checked: white noise and the demo cost the same).
juce::AudioBuffer<float> makeInput (double rate, double seconds)
{
    const int frames = (int) std::lround (rate * seconds);
    juce::AudioBuffer<float> audio (numChannels, frames);
    unsigned state = 1;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const double t = i / rate, noise = (double) (state >> 8) / (double) (1u << 24) - 0.5;
            audio.setSample (ch, i, (float) (0.3 * std::sin (2.0 * M_PI * (220.0 + 110.0 * ch) * t)
                                             + 0.1 * std::sin (2.0 * M_PI * 3300.0 * t) + 0.02 * noise));
        }
    return audio;
}

// Our converter as the write stage runs it; the sink does nothing but count.
double ourConverter (const juce::AudioBuffer<float>& input, double from, double to)
{
    const double start = cpuSeconds();
    render::RateConverter converter (numChannels, from, to, input.getNumSamples(), chunkFrames);
    juce::int64 made = 0;
    const render::RateConverter::Sink sink = [&made] (juce::AudioBuffer<float>&, int n) { made += n; };
    for (int at = 0; at < input.getNumSamples(); at += chunkFrames)
        converter.push (input, at, std::min (chunkFrames, input.getNumSamples() - at), sink);
    converter.finish (sink);
    const double cpu = cpuSeconds() - start;
    if (made != render::RateConverter::lengthAt (input.getNumSamples(), from, to))
        std::fprintf (stderr, "RateConverter gave %lld frames\n", (long long) made);
    return cpu;
}

// How libsoxr is set up and fed, bare.
struct Bare
{
    unsigned long recipe = SOXR_HQ, qualityFlags = 0;
    bool planar = true, withoutSimd = false;
    unsigned numThreads = 1, log2MinDftSize = 0; // 0: libsoxr's own (10)
    int feedFrames = chunkFrames;
};

// libsoxr bare, chunk by chunk.
double bareSoxr (const juce::AudioBuffer<float>& input, const std::vector<float>& interleaved, double from, double to, const Bare& how)
{
    // libsoxr reads SOXR_USE_SIMD when it picks its engine, in soxr_create.
    if (how.withoutSimd)
        setenv ("SOXR_USE_SIMD", "0", 1);
    const double start = cpuSeconds();
    const auto type = how.planar ? SOXR_FLOAT32_S : SOXR_FLOAT32_I;
    const auto io = soxr_io_spec (type, type);
    const auto quality = soxr_quality_spec (how.recipe, how.qualityFlags);
    auto runtime = soxr_runtime_spec (how.numThreads);
    if (how.log2MinDftSize != 0)
        runtime.log2_min_dft_size = how.log2MinDftSize;
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create (from, to, numChannels, &error, &io, &quality, &runtime);
    unsetenv ("SOXR_USE_SIMD");
    if (error != nullptr)
    {
        std::fprintf (stderr, "libsoxr: %s\n", error);
        std::exit (1);
    }

    const auto capacity = (size_t) chunkFrames;
    std::vector<float> out ((size_t) numChannels * capacity);
    const auto frames = (size_t) input.getNumSamples();
    size_t at = 0;
    for (;;)
    {
        const size_t n = std::min ((size_t) how.feedFrames, frames - at);
        size_t taken = 0, made = 0;
        if (how.planar)
        {
            const void* in[numChannels] = { input.getReadPointer (0, (int) at), input.getReadPointer (1, (int) at) };
            void* o[numChannels] = { out.data(), out.data() + capacity };
            soxr_process (resampler, n > 0 ? in : nullptr, n, &taken, o, capacity, &made);
        }
        else
        {
            soxr_process (resampler, n > 0 ? interleaved.data() + numChannels * at : nullptr, n, &taken, out.data(),
                          capacity, &made);
        }
        at += taken;
        if (n == 0 && made == 0)
            break;
    }
    soxr_delete (resampler);
    // OpenMP's threads spin a while after their last task: that is this case's cost too,
    // not the next one's.
    if (how.numThreads != 1)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    return cpuSeconds() - start;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 120.0;
    const int rounds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 7;

    struct Change
    {
        double from, to;
    };
    const Change changes[] = { { 48000.0, 44100.0 }, { 44100.0, 48000.0 }, { 96000.0, 48000.0 } };

    struct Case
    {
        const char* name;
        Bare how;
        bool ours = false;
    };
    Bare interleavedIo, veryHigh, doublePrecision, plainC, largerDft, openMp, blockFed;
    interleavedIo.planar = false;
    veryHigh.recipe = SOXR_VHQ;
    doublePrecision.qualityFlags = SOXR_DOUBLE_PRECISION;
    plainC.withoutSimd = true;
    largerDft.log2MinDftSize = 12;
    openMp.numThreads = 0;
    blockFed.feedFrames = 802;
    const Case cases[] = {
        { "RateConverter (SOXR_HQ)", {}, true },
        { "libsoxr bare, HQ, planar", {}, false },
        { "HQ, interleaved", interleavedIo, false },
        { "VHQ (sox rate -v)", veryHigh, false },
        { "HQ, double-precision AVX", doublePrecision, false },
        { "HQ, plain C (no SIMD)", plainC, false },
        { "HQ, 4096-point DFTs", largerDft, false },
        { "HQ, fed 802 frames a call", blockFed, false },
        { "HQ, OpenMP threads", openMp, false },
    };
    constexpr auto numCases = std::size (cases);

    std::printf ("%.0f s of stereo per run, %d rounds, cases alternated; medians of CPU seconds (every thread) per minute"
                 " of stereo (and times real time)\n\n",
                 seconds, rounds);
    std::vector<std::vector<double>> medians (numCases);
    for (const auto& c : changes)
    {
        const auto input = makeInput (c.from, seconds);
        std::vector<float> interleaved ((size_t) numChannels * (size_t) input.getNumSamples());
        for (int i = 0; i < input.getNumSamples(); ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                interleaved[(size_t) (numChannels * i + ch)] = input.getSample (ch, i);

        std::vector<std::vector<double>> cpu (numCases);
        for (int r = 0; r < rounds; ++r)
            for (size_t k = 0; k < numCases; ++k)
                cpu[k].push_back (cases[k].ours ? ourConverter (input, c.from, c.to)
                                                : bareSoxr (input, interleaved, c.from, c.to, cases[k].how));
        for (size_t k = 0; k < numCases; ++k)
            medians[k].push_back (median (cpu[k]));
    }

    std::printf ("%-28s", "case");
    for (const auto& c : changes)
    {
        char name[32];
        std::snprintf (name, sizeof name, "%.1f -> %.1f kHz", c.from / 1000.0, c.to / 1000.0);
        std::printf (" %-22s", name);
    }
    std::printf ("\n");
    for (size_t k = 0; k < numCases; ++k)
    {
        std::printf ("%-28s", cases[k].name);
        for (const double m : medians[k])
        {
            char cell[32];
            std::snprintf (cell, sizeof cell, "%.4f s (%.0fx)", m * 60.0 / seconds, seconds / m);
            std::printf (" %-22s", cell);
        }
        std::printf ("\n");
    }
    std::printf ("\nlibsoxr %s\n", render::RateConverter::libraryVersion());
    return 0;
}
