// What the EBU R128 measurement costs a render. The same file is streamed through the real
// engine (reader, processing and writer threads, as kdv-render runs it) with and without the
// two loudness meters (input on the reader's thread, output on the writer's), alternating,
// and the medians compared: wall time, and CPU time of all threads. The meters' own CPU
// time against the processor's is printed too, and the K-weighted loudness alone against
// libebur128 doing the same job (integrated and range, histogram mode, as kdv-render used it).
//
//   kdv_loudness_cost IN.wav [runs]

#include "engine/ProcessorSetup.h"
#include "engine/RenderEngine.h"
#include "input/InputAudio.h"
#include "loudness/KWeightedLoudness.h"
#include "measure/LoudnessMeter.h"
#include "output/WavWriter.h"
#include "Processor.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
// Sums over all threads of the process: around a render that covers the engine's threads too,
// around a plain call in the single-threaded functions below just that call's work.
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

// Opens the input and builds a new processor, meters and writer for each call, so no run inherits
// state from the one before. All of that happens before the clocks start.
Timing renderOnce (const juce::File& in, const juce::File& out, bool withLoudness)
{
    auto input = render::InputAudio::openFile (in);
    const auto& reader = input.reader();
    cp::Processor processor;
    render::prepareProcessor (processor, (int) reader.numChannels, reader.sampleRate, 512);

    // Both meters are built even when they stay unattached, so the two kinds of run have the same
    // setup. The settings hold plain pointers to them, so they must outlive renderStream.
    render::LoudnessMeter inputLoudness (render::LoudnessMeter::Side::input, (int) reader.numChannels, reader.sampleRate);
    render::LoudnessMeter outputLoudness (render::LoudnessMeter::Side::output, (int) reader.numChannels, reader.sampleRate);

    render::EngineSettings settings;
    if (withLoudness)
    {
        settings.readerObserver = &inputLoudness;
        settings.writerObserver = &outputLoudness;
    }

    auto writer = render::createWavWriter (std::make_unique<juce::FileOutputStream> (out), reader.sampleRate, (int) reader.numChannels, 24);

    const auto wall0 = juce::Time::getMillisecondCounterHiRes();
    const auto cpu0 = processCpuSeconds();
    const auto result = render::renderStream (processor, input, *writer, settings, {});
    // Destroying the writer finishes the file. Doing it before the clocks are read puts that work
    // into the wall and CPU times of both kinds of run.
    writer.reset();

    Timing t;
    t.wall = 0.001 * (juce::Time::getMillisecondCounterHiRes() - wall0);
    t.cpu = processCpuSeconds() - cpu0;
    t.processingCpu = result.processCpuSeconds;

    // Written as a negated comparison so that a NaN warns too: NaN > -70.0 is false. It comes
    // after the clocks are read, so working out the loudness is not charged to the run.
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

    // Only the two meter calls are summed. Reading the file lies outside each t0 span, so decoding
    // does not count as metering.
    double seconds = 0;
    for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += buffer.getNumSamples())
    {
        const auto n = (int) std::min<juce::int64> (buffer.getNumSamples(), reader.lengthInSamples - pos);
        input.read (buffer, n, pos);
        const auto t0 = processCpuSeconds();
        a.inputAudio (pos, buffer, 0, n);
        // The output meter gets the unprocessed input as well: its cost is wanted here, not its
        // reading.
        b.outputAudio (pos, buffer, 0, n);
        seconds += processCpuSeconds() - t0;
    }
    return seconds;
}
struct Alone
{
    // ours and reference are CPU seconds; the Lufs and Lu pairs hold the measured results, so the
    // report can show whether the two implementations agree.
    double ours = 0, reference = 0, oursLufs = 0, referenceLufs = 0, oursLu = 0, referenceLu = 0;
};

// Integrated loudness and range alone, one side: ours against libebur128 fed as kdv-render fed
// it (interleaved, non-finite samples silenced).
Alone loudnessAlone (const juce::File& in)
{
    auto input = render::InputAudio::openFile (in);
    const auto& reader = input.reader();
    const int channels = (int) reader.numChannels;
    juce::AudioBuffer<float> buffer (channels, 16384);
    std::vector<float> interleaved ((size_t) (buffer.getNumSamples() * channels));
    render::KWeightedLoudness ours (channels, reader.sampleRate);
    // libebur128 takes a whole-number sample rate, hence the rounding. The state is a raw pointer
    // and has to be released by ebur128_destroy at the end.
    ebur128_state* reference = ebur128_init ((unsigned) channels, (unsigned long) std::lround (reader.sampleRate),
                                             EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
    Alone a;

    for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += buffer.getNumSamples())
    {
        const auto n = (int) std::min<juce::int64> (buffer.getNumSamples(), reader.lengthInSamples - pos);
        input.read (buffer, n, pos);

        auto t0 = processCpuSeconds();
        ours.add (buffer.getArrayOfReadPointers(), n);
        // t1 ends our span and starts libebur128's, so the interleaving and the finite check below
        // are charged to libebur128, while ours reads the channel buffers directly.
        auto t1 = processCpuSeconds();
        a.ours += t1 - t0;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = buffer.getReadPointer (ch);
            // Frame i of channel ch lands at i * channels + ch: in stereo, frame 3 of the right
            // channel goes to index 7. A NaN let through would stay in the recursive K-weighting
            // filter and spoil everything after it.
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * channels + ch)] = std::isfinite (x[i]) ? x[i] : 0.0f;
        }
        ebur128_add_frames_float (reference, interleaved.data(), (size_t) n);
        a.reference += processCpuSeconds() - t1;
    }

    // The results are worked out after the last timed span, so both times cover feeding the audio
    // and not the final gating.
    a.oursLufs = ours.integratedLufs();
    a.oursLu = ours.rangeLu();
    ebur128_loudness_global (reference, &a.referenceLufs);
    ebur128_loudness_range (reference, &a.referenceLu);
    ebur128_destroy (&reference);
    return a;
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
    // At least one run, since median and alone[0] below need a non-empty vector; an argument that
    // is not a number becomes 0 and then 1.
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;
    const auto out = juce::File::createTempFile (".wav");

    try
    {
        std::vector<double> wallWith, wallWithout, cpuWith, cpuWithout, procWithout;

        for (int i = 0; i < runs; ++i)
        {
            // Running the two kinds in pairs spreads a slow change in machine load over both sets
            // of times.
            const auto without = renderOnce (in, out, false);
            const auto with = renderOnce (in, out, true);
            wallWithout.push_back (without.wall);
            cpuWithout.push_back (without.cpu);
            procWithout.push_back (without.processingCpu);
            wallWith.push_back (with.wall);
            cpuWith.push_back (with.cpu);
        }

        out.deleteFile();
        // Measured once, unlike the other figures, and set against a median further down.
        const auto meters = metersAloneSeconds (in);
        std::vector<Alone> alone;
        for (int i = 0; i < runs; ++i)
            alone.push_back (loudnessAlone (in));
        std::vector<double> oursAlone, referenceAlone;
        for (const auto& a : alone)
        {
            oursAlone.push_back (a.ours);
            referenceAlone.push_back (a.reference);
        }

        // The text from /proc/loadavg is a temporary that lives until the end of this printf call,
        // so its raw pointer stays valid for the call.
        std::printf ("runs: %d (medians), %d cores, load average at the end: %s\n", runs,
                     juce::SystemStats::getNumCpus(), juce::File ("/proc/loadavg").loadFileAsString().trim().toRawUTF8());
        // A ratio of medians, not a median of the ratios of each pair: 10.0 s without and 10.2 s
        // with give 1.020.
        std::printf ("wall time  without loudness %.3f s, with %.3f s: ratio %.3f\n",
                     median (wallWithout), median (wallWith), median (wallWith) / median (wallWithout));
        std::printf ("CPU time   without loudness %.3f s, with %.3f s: ratio %.3f (all threads)\n",
                     median (cpuWithout), median (cpuWith), median (cpuWith) / median (cpuWithout));
        // The processing thread's time comes from the runs without loudness: 0.2 s of metering
        // against 4 s of processing gives 5.0 %.
        std::printf ("meters alone (input and output) %.3f s CPU against %.3f s for the processing thread: %.1f %%\n",
                     meters, median (procWithout), 100.0 * meters / median (procWithout));
        // Each run measures the same file, so the loudness values of the first stand for the rest;
        // only the times need a median.
        std::printf ("integrated and range alone, one side: %.4f s CPU against libebur128's %.4f s: ratio %.3f"
                     " (%.3f against %.3f LUFS, %.3f against %.3f LU)\n",
                     median (oursAlone), median (referenceAlone), median (oursAlone) / median (referenceAlone),
                     alone[0].oursLufs, alone[0].referenceLufs, alone[0].oursLu, alone[0].referenceLu);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "kdv_loudness_cost: %s\n", e.what());
        return 1;
    }

    return 0;
}
