// What one stereo K-weighting meter costs alone in each kernel the CPU has: the baseline's
// two lanes, and four AVX lanes (the shelf of a frame beside the high-pass of an earlier
// one). Ten minutes of 48 kHz stereo noise in 16 384-frame calls, with the sample levels
// beside the filter (as a render's meter runs it), the kernels alternated in each round;
// medians of the thread's CPU time, and the figures, which must be the same bits.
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
    return same ? 0 : 1;
}
