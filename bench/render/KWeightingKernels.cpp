// What one stereo K-weighting meter costs alone in each kernel the CPU has: the baseline's
// two lanes, and four AVX lanes (the shelf of a frame beside the high-pass of an earlier
// one). Ten minutes of 48 kHz stereo noise in 16 384-frame calls, with the sample levels
// beside the filter (as a render's meter runs it), the kernels alternated in each round;
// medians of the thread's CPU time, and the figures, which must be the same bits. Then two
// meters filtered together (a render's input and output meters, addTogether) in each kernel:
// the baseline's two 2-lane chains, four AVX lanes, and eight AVX-512 lanes.
//
//   kdv_kweighting_kernels [rounds]

#include "loudness/KWeightedLoudness.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

struct Run
{
    double seconds, lufs, lu;
};

Run measure (render::KWeightedLoudness::Kernel kernel, const std::vector<float>* audio, int frames)
{
    render::KWeightedLoudness meter (2, 48000.0);
    meter.useKernel (kernel);
    const double t0 = threadCpuSeconds();
    for (int at = 0; at < frames; at += 16384)
    {
        const float* channels[2] { audio[0].data() + at, audio[1].data() + at };
        render::KWeightedLoudness::SampleLevels levels;
        meter.add (channels, std::min (16384, frames - at), levels);
    }
    return { threadCpuSeconds() - t0, meter.integratedLufs(), meter.rangeLu() };
}
// Two meters, each call's frames as one stretch of each stream (the second stream the first
// scaled, as a render's output is near its input).
Run measurePair (render::KWeightedLoudness::Kernel kernel, const std::vector<float>* audio, const std::vector<float>* quieter, int frames)
{
    using Meter = render::KWeightedLoudness;
    Meter a (2, 48000.0), b (2, 48000.0);
    const double t0 = threadCpuSeconds();
    for (int at = 0; at < frames; at += 16384)
    {
        const int n = std::min (16384, frames - at);
        Meter::SampleLevels levelsA, levelsB;
        const Meter::Stretch sa { audio[0].data() + at, audio[1].data() + at, &levelsA, 0, n & ~3, true };
        const Meter::Stretch sb { quieter[0].data() + at, quieter[1].data() + at, &levelsB, 0, n & ~3, true };
        Meter::addTogether (a, sa, b, sb, n, kernel);
    }
    return { threadCpuSeconds() - t0, a.integratedLufs() + b.integratedLufs(), a.rangeLu() + b.rangeLu() };
}
} // namespace

int main (int argc, char* argv[])
{
    using Kernel = render::KWeightedLoudness::Kernel;
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 9;
    const int frames = 48000 * 600;
    std::vector<float> audio[2];
    std::uint64_t z = 0x9e3779b97f4a7c15ull;
    for (auto& channel : audio)
        for (int i = 0; i < frames; ++i)
        {
            z = z * 6364136223846793005ull + 1442695040888963407ull;
            channel.push_back ((float) ((double) (z >> 11) * 0x1.0p-53 - 0.5) * ((i / 96000) % 3 == 0 ? 0.1f : 0.8f));
        }

    if (! render::KWeightedLoudness::isAvailable (Kernel::avx))
    {
        std::printf ("no AVX on this CPU: the baseline only\n");
        return 0;
    }
    std::vector<double> baseline, avx;
    bool same = true;
    for (int r = 0; r < rounds; ++r)
    {
        const auto b = measure (Kernel::baseline, audio, frames);
        const auto a = measure (Kernel::avx, audio, frames);
        baseline.push_back (b.seconds);
        avx.push_back (a.seconds);
        same = same && a.lufs == b.lufs && a.lu == b.lu;
    }
    const double mb = median (baseline), ma = median (avx);
    std::printf ("one stereo meter, 10 min of 48 kHz, %d rounds alternated (medians, thread CPU):\n", rounds);
    std::printf ("  baseline (2 lanes): %.4f s  (%.0fx real time)\n", mb, 600.0 / mb);
    std::printf ("  avx (4 lanes):      %.4f s  (%.0fx real time)\n", ma, 600.0 / ma);
    std::printf ("  avx / baseline: %.3f; figures %s\n", ma / mb, same ? "the same bits" : "DIFFER");

    std::vector<float> quieter[2];
    for (int c = 0; c < 2; ++c)
        for (const float v : audio[c])
            quieter[c].push_back (v * 0.7f);
    const bool hasAvx512 = render::KWeightedLoudness::isAvailable (Kernel::avx512);
    std::vector<double> pairBaseline, pairAvx, pairAvx512;
    bool pairSame = true;
    for (int r = 0; r < rounds; ++r)
    {
        const auto b = measurePair (Kernel::baseline, audio, quieter, frames);
        const auto a = measurePair (Kernel::avx, audio, quieter, frames);
        pairBaseline.push_back (b.seconds);
        pairAvx.push_back (a.seconds);
        pairSame = pairSame && a.lufs == b.lufs && a.lu == b.lu;
        if (hasAvx512)
        {
            const auto w = measurePair (Kernel::avx512, audio, quieter, frames);
            pairAvx512.push_back (w.seconds);
            pairSame = pairSame && w.lufs == b.lufs && w.lu == b.lu;
        }
    }
    const double pb = median (pairBaseline), pa = median (pairAvx);
    std::printf ("two stereo meters together, 10 min of 48 kHz each, %d rounds alternated (medians, thread CPU):\n", rounds);
    std::printf ("  baseline (2 x 2 lanes): %.4f s\n", pb);
    std::printf ("  avx (4 lanes):          %.4f s  (avx / baseline %.3f)\n", pa, pa / pb);
    if (hasAvx512)
    {
        const double pw = median (pairAvx512);
        std::printf ("  avx512 (8 lanes):       %.4f s  (avx512 / avx %.3f)\n", pw, pw / pa);
    }
    else
        std::printf ("  avx512: not on this CPU\n");
    std::printf ("  figures %s\n", pairSame ? "the same bits" : "DIFFER");
    return same && pairSame ? 0 : 1;
}
