// What the resampler itself costs, apart from the render around it: kdv-render's
// RateConverter (libsoxr at SOXR_HQ, planar floats, as the writer's thread feeds it chunk by
// chunk) against libsoxr called bare with the same settings (so the wrapper's own share
// shows), bare at SOXR_VHQ (sox's `rate -v`), and bare with interleaved floats. Each case runs
// once per round, the rounds alternate the cases, and the medians of each case's CPU time are
// printed as seconds per minute of stereo and as times real time.
//
//   kdv_resampler_cost [seconds] [rounds]      (defaults: 120 s of stereo, 7 rounds)

#include "engine/RateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace
{
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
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
    const double start = threadCpuSeconds();
    render::RateConverter converter (numChannels, from, to, input.getNumSamples(), chunkFrames);
    juce::int64 made = 0;
    const render::RateConverter::Sink sink = [&made] (juce::AudioBuffer<float>&, int n) { made += n; };
    for (int at = 0; at < input.getNumSamples(); at += chunkFrames)
        converter.push (input, at, std::min (chunkFrames, input.getNumSamples() - at), sink);
    converter.finish (sink);
    const double cpu = threadCpuSeconds() - start;
    if (made != render::RateConverter::lengthAt (input.getNumSamples(), from, to))
        std::fprintf (stderr, "RateConverter gave %lld frames\n", (long long) made);
    return cpu;
}

// libsoxr bare: planar or interleaved floats, at a quality recipe, chunk by chunk.
double bareSoxr (const juce::AudioBuffer<float>& input, const std::vector<float>& interleaved, double from, double to,
                 unsigned long recipe, bool planar)
{
    const double start = threadCpuSeconds();
    const auto type = planar ? SOXR_FLOAT32_S : SOXR_FLOAT32_I;
    const auto io = soxr_io_spec (type, type);
    const auto quality = soxr_quality_spec (recipe, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create (from, to, numChannels, &error, &io, &quality, &runtime);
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
        const size_t n = std::min (capacity, frames - at);
        size_t taken = 0, made = 0;
        if (planar)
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
    return threadCpuSeconds() - start;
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

    std::printf ("%.0f s of stereo per run, %d rounds, cases alternated; medians of CPU seconds per minute of stereo"
                 " (and times real time)\n\n",
                 seconds, rounds);
    std::printf ("%-18s %-24s %-24s %-24s %-24s\n", "change", "RateConverter (HQ)", "libsoxr HQ, planar", "libsoxr HQ, interleaved",
                 "libsoxr VHQ, planar");

    for (const auto& c : changes)
    {
        const auto input = makeInput (c.from, seconds);
        std::vector<float> interleaved ((size_t) numChannels * (size_t) input.getNumSamples());
        for (int i = 0; i < input.getNumSamples(); ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                interleaved[(size_t) (numChannels * i + ch)] = input.getSample (ch, i);

        const std::vector<std::function<double()>> cases {
            [&] { return ourConverter (input, c.from, c.to); },
            [&] { return bareSoxr (input, interleaved, c.from, c.to, SOXR_HQ, true); },
            [&] { return bareSoxr (input, interleaved, c.from, c.to, SOXR_HQ, false); },
            [&] { return bareSoxr (input, interleaved, c.from, c.to, SOXR_VHQ, true); },
        };
        std::vector<std::vector<double>> cpu (cases.size());
        for (int r = 0; r < rounds; ++r)
            for (size_t k = 0; k < cases.size(); ++k)
                cpu[k].push_back (cases[k]());

        char name[32];
        std::snprintf (name, sizeof name, "%.1f -> %.1f kHz", c.from / 1000.0, c.to / 1000.0);
        std::printf ("%-18s", name);
        for (const auto& times : cpu)
        {
            const double m = median (times);
            char cell[32];
            std::snprintf (cell, sizeof cell, "%.4f s (%.0fx)", m * 60.0 / seconds, seconds / m);
            std::printf (" %-24s", cell);
        }
        std::printf ("\n");
    }
    std::printf ("\nlibsoxr %s\n", render::RateConverter::libraryVersion());
    return 0;
}
