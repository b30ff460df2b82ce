// What verifying a FLAC costs kdv-render: decoding a long FLAC with JUCE's reader (which
// conceals damage) against kdv-render's verified reader (libFLAC with its error callback,
// frame sequence and MD5 checks), both read the way a render reads, in 16384-frame chunks;
// and a whole render of the same file through the engine, to put the difference in proportion.
//
//   kdv_flac_bench [SECONDS_OF_AUDIO (default 120)] [REPETITIONS (default 5)]
//
// Repetitions alternate the readers; medians of CPU time are reported (the machine is shared).

#include "engine/ProcessorSetup.h"
#include "engine/RenderEngine.h"
#include "input/InputAudio.h"
#include "output/WavWriter.h"
#include "Processor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace
{
// Counts the CPU time of every thread in the process, so the difference of two calls around a
// render includes the engine's threads as well as the caller's.
double cpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

// Works on a copy because it sorts. An even count gives the upper of the two middle values (four
// times: index 2, the third smallest). The vector must not be empty, which main ensures by forcing
// at least one repetition.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// Music-like material: a few partials and some noise, so the frames are not trivially small.
void writeFlac (const juce::File& file, double seconds)
{
    constexpr double rate = 44100.0;
    juce::FlacAudioFormat flac;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    stream->truncate();
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    // The writer owns the stream from here on, so the unique_ptr has to let go of it. The writer
    // is destroyed when this function returns, which completes the file before main asks for its
    // size.
    stream.release();

    std::mt19937 random (1);
    std::normal_distribution<float> noise (0.0f, 0.03f);
    juce::AudioBuffer<float> buffer (2, 8192);
    const auto total = (juce::int64) (seconds * rate);

    for (juce::int64 start = 0; start < total; start += buffer.getNumSamples())
    {
        // The last block can be short: 120 s is 5292000 frames, 645 full blocks of 8192 and one of
        // 8160.
        const auto n = (int) std::min<juce::int64> (buffer.getNumSamples(), total - start);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto t = (double) (start + i) / rate;
                // The channel number shifts the 110 Hz phase by one radian on the right, and the
                // noise is drawn per sample, so the channels differ. The partials sum to at most
                // 0.6, which leaves the noise room below full scale.
                buffer.setSample (ch, i, (float) (0.3 * std::sin (2 * M_PI * 110 * t + ch) + 0.2 * std::sin (2 * M_PI * 331 * t)
                                                  + 0.1 * std::sin (2 * M_PI * 1250 * t * (1 + 0.01 * std::sin (t))))
                                         + noise (random));
            }
        writer->writeFromAudioSampleBuffer (buffer, 0, n);
    }
}

bool readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> chunk ((int) reader.numChannels, 16384);
    for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += chunk.getNumSamples())
        if (! reader.read (&chunk, 0, (int) std::min<juce::int64> (chunk.getNumSamples(), reader.lengthInSamples - pos), pos, true, true))
            return false;
    return true;
}

double timeJuce (const juce::File& file)
{
    juce::FlacAudioFormat flac;
    const auto start = cpuSeconds();
    // The reader takes over the released stream; the final true has it deleted also when no reader
    // can be made. Opening is part of the timed span, as it is in timeVerified.
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || ! readAll (*reader))
        std::fprintf (stderr, "JUCE's reader failed\n");
    return cpuSeconds() - start;
}

double timeVerified (const juce::File& file)
{
    const auto start = cpuSeconds();
    auto input = render::InputAudio::openFile (file);
    // readAll stops at the first failed read. An exception from throwIfDamaged then ends the
    // benchmark in main's handler, so no time is recorded for a partial decode.
    if (! readAll (input.reader()))
        input.throwIfDamaged();
    return cpuSeconds() - start;
}

double timeRender (const juce::File& file, const juce::File& out)
{
    const auto start = cpuSeconds();
    auto input = render::InputAudio::openFile (file);
    cp::Processor processor;
    render::prepareProcessor (processor, (int) input.reader().numChannels, input.reader().sampleRate, 512);
    auto writer = render::createWavWriter (std::make_unique<juce::FileOutputStream> (out), input.reader().sampleRate, (int) input.reader().numChannels, 24);
    render::renderStream (processor, input, *writer, {}, {});
    // The value is computed before the locals are destroyed: opening and preparing count, tearing
    // down the writer and processor does not.
    return cpuSeconds() - start;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 120.0;
    const int repetitions = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;

    juce::ScopedJuceInitialiser_GUI juce;
    // createTempFile only picks an unused name, so the directory still has to be created.
    const auto dir = juce::File::createTempFile ("kdv-flac-bench");
    dir.createDirectory();
    const auto file = dir.getChildFile ("long.flac");
    const auto out = dir.getChildFile ("out.wav");
    writeFlac (file, seconds);
    std::printf ("%.0f s of 44.1 kHz stereo 16-bit FLAC, %.1f MB; %d repetitions, CPU seconds\n",
                 seconds, (double) file.getSize() / 1.0e6, repetitions);

    std::vector<double> juceTimes, verifiedTimes, renderTimes;
    try
    {
        for (int r = 0; r < repetitions; ++r)
        {
            // Swapping the order each round keeps a warm file cache or drifting load from
            // favouring one reader: JUCE's goes first in rounds 0, 2 and 4, the verified one in 1
            // and 3.
            if (r % 2 == 0)
            {
                juceTimes.push_back (timeJuce (file));
                verifiedTimes.push_back (timeVerified (file));
            }
            else
            {
                verifiedTimes.push_back (timeVerified (file));
                juceTimes.push_back (timeJuce (file));
            }
        }

        // A render costs far more than a decode and serves only as the yardstick, so three at most
        // are run.
        for (int r = 0; r < std::min (repetitions, 3); ++r)
            renderTimes.push_back (timeRender (file, out));
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "failed: %s\n", e.what());
        dir.deleteRecursively();
        return 1;
    }

    const auto j = median (juceTimes), v = median (verifiedTimes), rnd = median (renderTimes);
    std::printf ("decode, JUCE's reader (no checks):   %.3f s  (%.0f x real time)\n", j, seconds / j);
    std::printf ("decode, verified reader (with MD5):  %.3f s  (%.0f x real time)\n", v, seconds / v);
    std::printf ("whole render, verified reader:       %.3f s\n", rnd);
    std::printf ("verified / JUCE decode:              %.3f\n", v / j);
    // The extra decoding time as a share of a whole render, which itself uses the verified reader:
    // 0.50 s and 0.60 s of decoding against a 10 s render give +1.00 %.
    std::printf ("added to the render's CPU time:      %+.2f %%  (goal: at most +5 %%)\n", 100.0 * (v - j) / rnd);

    dir.deleteRecursively();
    return 0;
}
