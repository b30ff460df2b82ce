// Prints the integrated loudness (LUFS) and true peak (dBTP) of an audio file as libebur128
// measures them, read through libsndfile (lossy files decoded): "I TP", two decimals.
// The loudness benchmark's second, independent measurement beside ffmpeg's ebur128 filter.

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: kdv_ebur128_measure FILE\n");
        return 2;
    }

    SF_INFO info {};
    std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> file (sf_open (argv[1], SFM_READ, &info), sf_close);
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot read %s: %s\n", argv[1], sf_strerror (nullptr));
        return 1;
    }

    const auto channels = (unsigned int) info.channels;
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (
        ebur128_init (channels, (unsigned long) info.samplerate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [] (ebur128_state* s) { ebur128_destroy (&s); });
    if (state == nullptr)
        return 1;

    std::vector<float> block (4096 * channels);
    for (sf_count_t n; (n = sf_readf_float (file.get(), block.data(), 4096)) > 0;)
        ebur128_add_frames_float (state.get(), block.data(), (size_t) n);

    double loudness = 0.0, truePeak = 0.0;
    ebur128_loudness_global (state.get(), &loudness);
    for (unsigned int ch = 0; ch < channels; ++ch)
    {
        double peak = 0.0;
        ebur128_true_peak (state.get(), ch, &peak);
        truePeak = std::max (truePeak, peak);
    }
    std::printf ("%.2f %.2f\n", loudness, 20.0 * std::log10 (std::max (truePeak, 1e-10)));
    return 0;
}
