// What the EBU R128 measurement costs a render. The same file is streamed through the real
// engine (reader, processing and writer threads, as kdv-render runs it) with and without the
// two loudness meters (input on the reader's thread, output on the writer's), alternating,
// and the medians compared: wall time, and CPU time of all threads. The meters' own CPU
// time against the processor's is printed too.
//
//   kdv_loudness_cost IN.wav [runs]

#include "AudioFiles.h"
#include "Loudness.h"
#include "Processor.h"
#include "RenderEngine.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
double processCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

struct Timing
{
    double wall = 0, cpu = 0, processingCpu = 0;
};

Timing renderOnce (const juce::File& in, const juce::File& out, bool withLoudness)
{
    auto input = render::InputAudio::openFile (in);
    const auto& reader = input.reader();
    cp::Processor processor;
    render::prepareProcessor (processor, (int) reader.numChannels, reader.sampleRate, 512);

    render::LoudnessMeter inputLoudness (render::LoudnessMeter::Side::input, (int) reader.numChannels, reader.sampleRate);
    render::LoudnessMeter outputLoudness (render::LoudnessMeter::Side::output, (int) reader.numChannels, reader.sampleRate);

    render::EngineSettings settings;
    if (withLoudness)
    {
        settings.readerObserver = &inputLoudness;
        settings.writerObserver = &outputLoudness;
    }

    auto writer = render::createWavWriter (out, out, reader.sampleRate, (int) reader.numChannels, false);

    const auto wall0 = juce::Time::getMillisecondCounterHiRes();
    const auto cpu0 = processCpuSeconds();
    const auto result = render::renderStream (processor, input, *writer, settings, {});
    writer.reset();

    Timing t;
    t.wall = 0.001 * (juce::Time::getMillisecondCounterHiRes() - wall0);
    t.cpu = processCpuSeconds() - cpu0;
    t.processingCpu = result.processCpuSeconds;

    if (withLoudness && ! (inputLoudness.integratedLufs() > -70.0))
        std::fprintf (stderr, "warning: no loudness measured\n");

    return t;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// The meters alone on the same audio, single-threaded: their CPU cost per run.
double metersAloneSeconds (const juce::File& in)
{
    auto input = render::InputAudio::openFile (in);
    const auto& reader = input.reader();
    const int channels = (int) reader.numChannels;
    juce::AudioBuffer<float> buffer (channels, 16384);
    render::LoudnessMeter a (render::LoudnessMeter::Side::input, channels, reader.sampleRate);
    render::LoudnessMeter b (render::LoudnessMeter::Side::output, channels, reader.sampleRate);

    double seconds = 0;
    for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += buffer.getNumSamples())
    {
        const auto n = (int) std::min<juce::int64> (buffer.getNumSamples(), reader.lengthInSamples - pos);
        input.read (buffer, n, pos);
        const auto t0 = processCpuSeconds();
        a.inputAudio (pos, buffer, 0, n);
        b.outputAudio (pos, buffer, 0, n);
        seconds += processCpuSeconds() - t0;
    }
    return seconds;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    if (argc < 2)
    {
        std::fprintf (stderr, "usage: kdv_loudness_cost IN.wav [runs]\n");
        return 2;
    }

    const auto in = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;
    const auto out = juce::File::createTempFile (".wav");

    try
    {
        std::vector<double> wallWith, wallWithout, cpuWith, cpuWithout, procWithout;

        for (int i = 0; i < runs; ++i)
        {
            const auto without = renderOnce (in, out, false);
            const auto with = renderOnce (in, out, true);
            wallWithout.push_back (without.wall);
            cpuWithout.push_back (without.cpu);
            procWithout.push_back (without.processingCpu);
            wallWith.push_back (with.wall);
            cpuWith.push_back (with.cpu);
        }

        out.deleteFile();
        const auto meters = metersAloneSeconds (in);

        std::printf ("runs: %d (medians), %d cores, load average at the end: %s\n", runs,
                     juce::SystemStats::getNumCpus(), juce::File ("/proc/loadavg").loadFileAsString().trim().toRawUTF8());
        std::printf ("wall time  without loudness %.3f s, with %.3f s: ratio %.3f\n",
                     median (wallWithout), median (wallWith), median (wallWith) / median (wallWithout));
        std::printf ("CPU time   without loudness %.3f s, with %.3f s: ratio %.3f (all threads)\n",
                     median (cpuWithout), median (cpuWith), median (cpuWith) / median (cpuWithout));
        std::printf ("meters alone (input and output) %.3f s CPU against %.3f s for the processing thread: %.1f %%\n",
                     meters, median (procWithout), 100.0 * meters / median (procWithout));
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "kdv_loudness_cost: %s\n", e.what());
        return 1;
    }

    return 0;
}
