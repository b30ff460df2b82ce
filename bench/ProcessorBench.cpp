// Cost of cp::Processor::processBlock per colour, block size and sample rate, against the
// oversampler it used to be built on: juce::dsp::Oversampling in the same configuration doing
// only its up- and down-sampling on the same buffers (the "floor" of the old design). In the
// same run, dyn::Oversampler, which replaced it, doing the same.
//
// Counters: rt = audio seconds processed per CPU second (real-time factor);
// x_floor = CPU time of the run / CPU time of JUCE's oversampler at the same rate and block.
// A markdown summary of both follows the benchmark table.

#include "Processor.h"
#include "dsp/Oversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace
{

struct Config
{
    double sampleRate;
    int blockSize;

    std::string key() const
    {
        return "fs:" + std::to_string (int (sampleRate)) + "/block:" + std::to_string (blockSize);
    }
};

const char* const colourNames[] = { "Clean", "Warm", "Tape" };

// A stereo input, reloaded before every block so the chain always sees the same signal:
// noise at about -6 dBFS, loud enough for the compressor to work and the curves to bend.
juce::AudioBuffer<float> makeInput (int blockSize)
{
    juce::AudioBuffer<float> input (2, blockSize);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, dist (rng));

    return input;
}

void setAudioRate (benchmark::State& state, const Config& c)
{
    state.counters["rt"] = benchmark::Counter (double (c.blockSize) / c.sampleRate,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

// How the benchmark thread's floating-point mode is set while processBlock runs: as most hosts
// run their audio threads (flush-to-zero and denormals-are-zero on, so processBlock's guard
// only reads the mode), or left at the default (so the guard sets and restores it per block).
enum class ThreadMode { hostLike, defaultMode };

void chain (benchmark::State& state, Config c, int colour, ThreadMode mode)
{
    std::optional<juce::ScopedNoDenormals> hostThread;
    if (mode == ThreadMode::hostLike)
        hostThread.emplace();

    cp::Processor processor;
    processor.prepareToPlay (c.sampleRate, c.blockSize);

    // The factory defaults with every per-sample path of the chain busy: the side-chain filter
    // on and a dry/wet blend.
    const std::pair<const char*, float> settings[] = { { "cp_color", float (colour) },
                                                       { "cp_sidechain", 100.0f },
                                                       { "cp_mix", 50.0f } };

    for (const auto& [id, value] : settings)
    {
        auto* param = processor.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    const auto input = makeInput (c.blockSize);
    juce::AudioBuffer<float> buffer (2, c.blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, c.blockSize);

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setAudioRate (state, c);
}

void floorCost (benchmark::State& state, Config c)
{
    using OS = juce::dsp::Oversampling<float>;
    OS oversampling (2, 2, OS::filterHalfBandFIREquiripple, true, true);
    oversampling.initProcessing (size_t (c.blockSize));

    const auto input = makeInput (c.blockSize);
    juce::AudioBuffer<float> buffer (2, c.blockSize);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, c.blockSize);

        juce::dsp::AudioBlock<float> block (buffer);
        oversampling.processSamplesUp (block);
        oversampling.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setAudioRate (state, c);
}

void oursCost (benchmark::State& state, Config c, dyn::Oversampler::Kernel kernel)
{
    dyn::Oversampler oversampler;
    oversampler.prepare (c.blockSize);
    oversampler.useKernel (kernel);

    const auto input = makeInput (c.blockSize);
    juce::AudioBuffer<float> buffer (2, c.blockSize);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, c.blockSize);

        oversampler.processUp (buffer.getArrayOfReadPointers(), 2, c.blockSize);
        oversampler.processDown (buffer.getArrayOfWritePointers(), 2, c.blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setAudioRate (state, c);
}

// Console output plus the ratio of every run to JUCE's oversampler run of its configuration
// (matched by aggregate, so with --benchmark_repetitions medians are divided by medians). The
// summary table at the end is built from all runs, so it does not depend on the order in which
// runs finish (--benchmark_enable_random_interleaving).
class FloorRatioReporter : public benchmark::ConsoleReporter
{
public:
    using ConsoleReporter::ConsoleReporter;

    std::map<std::string, std::string> configOf;   // benchmark name -> config key
    std::map<std::string, int> colourOf;           // benchmark name -> colour, or oursIndex (JUCE's: absent)
    std::vector<std::string> configOrder;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        auto copy = runs;

        for (auto& run : copy)
        {
            if (run.error_occurred || run.aggregate_unit != benchmark::kTime)
                continue;

            const auto name = run.run_name.function_name;
            const auto colour = colourOf.count (name) != 0 ? colourOf[name] : floorIndex;
            auto& entry = results[configOf[name] + "|" + run.aggregate_name][colour];
            entry = { run.GetAdjustedCPUTime(), run.counters["rt"].value };

            const bool ratioMeaningful = run.aggregate_name.empty() || run.aggregate_name == "mean" || run.aggregate_name == "median";

            if (colour != floorIndex && ratioMeaningful)
                if (const double ratio = ratioToFloor (configOf[name], run.aggregate_name, colour); ratio > 0.0)
                    run.counters["x_floor"] = benchmark::Counter (ratio);
        }

        ConsoleReporter::ReportRuns (copy);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();

        const bool medians = std::any_of (results.begin(), results.end(),
                                          [] (const auto& r) { return r.first.size() > 7 && r.first.substr (r.first.size() - 7) == "|median"; });
        const std::string aggregate = medians ? "median" : "";

        std::printf ("\n%s real-time factor (rt) and CPU time relative to JUCE's oversampler alone (x JUCE OS):\n\n",
                     medians ? "Medians:" : "Single runs:");
        std::printf ("| rate | block | JUCE OS rt | our OS rt | our OS x JUCE OS | Clean rt | Clean x JUCE OS | Warm rt | Warm x JUCE OS | Tape rt | Tape x JUCE OS |\n");
        std::printf ("|---|---|---|---|---|---|---|---|---|---|---|\n");

        for (const auto& key : configOrder)
        {
            const auto found = results.find (key + "|" + aggregate);

            if (found == results.end() || found->second.count (floorIndex) == 0)
                continue;

            const auto rate = key.substr (3, key.find ('/') - 3);
            const auto block = key.substr (key.find ("block:") + 6);
            std::printf ("| %s Hz | %s | %.0f |", rate.c_str(), block.c_str(), found->second[floorIndex].rt);

            for (int colour = oursIndex; colour < 3; ++colour)
            {
                if (colour == floorIndex)
                    continue;

                if (found->second.count (colour) == 0)
                    std::printf (" - | - |");
                else
                    std::printf (" %.0f | %.3f |", found->second[colour].rt, ratioToFloor (key, aggregate, colour));
            }

            std::printf ("\n");
        }

        printBlockSizeTable (aggregate);
        std::fflush (stdout);
    }

    // The host block size at 48 kHz: each colour's CPU time per sample relative to its own at
    // 512-sample blocks (above 1: a fixed cost per block shows).
    void printBlockSizeTable (const std::string& aggregate)
    {
        const auto reference = results.find (Config { 48000.0, 512 }.key() + "|" + aggregate);

        if (reference == results.end())
            return;

        std::printf ("\nBlock size at 48000 Hz: rt and CPU time per sample / that at 512-sample blocks (x 512):\n\n");
        std::printf ("| block | Clean rt | Clean x 512 | Warm rt | Warm x 512 | Tape rt | Tape x 512 |\n");
        std::printf ("|---|---|---|---|---|---|---|\n");

        for (const auto& key : configOrder)
        {
            if (key.rfind ("fs:48000/", 0) != 0)
                continue;

            const auto found = results.find (key + "|" + aggregate);

            if (found == results.end())
                continue;

            const int block = std::stoi (key.substr (key.find ("block:") + 6));
            std::printf ("| %d |", block);

            for (int colour = 0; colour < 3; ++colour)
            {
                if (found->second.count (colour) == 0 || reference->second.count (colour) == 0)
                {
                    std::printf (" - | - |");
                    continue;
                }

                const double perSample = found->second[colour].cpuTime / block;
                const double perSampleAt512 = reference->second[colour].cpuTime / 512.0;
                std::printf (" %.0f | %.3f |", found->second[colour].rt, perSample / perSampleAt512);
            }

            std::printf ("\n");
        }
    }

private:
public:
    static constexpr int floorIndex = -1, oursIndex = -2, otherIndex = -3;

private:
    struct Entry { double cpuTime = 0.0, rt = 0.0; };
    std::map<std::string, std::map<int, Entry>> results; // "config|aggregate" -> colour -> entry

    double ratioToFloor (const std::string& key, const std::string& aggregate, int colour)
    {
        auto& r = results[key + "|" + aggregate];

        if (r.count (floorIndex) == 0 || r.count (colour) == 0 || r[floorIndex].cpuTime <= 0.0)
            return 0.0;

        return r[colour].cpuTime / r[floorIndex].cpuTime;
    }
};

} // namespace

int main (int argc, char** argv)
{
    const Config configs[] = { { 44100.0, 64 }, { 44100.0, 512 }, { 44100.0, 4096 },
                               { 48000.0, 1 }, { 48000.0, 4 }, { 48000.0, 16 }, { 48000.0, 32 },
                               { 48000.0, 64 }, { 48000.0, 512 }, { 48000.0, 4096 },
                               { 96000.0, 64 }, { 96000.0, 512 }, { 96000.0, 4096 } };

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    FloorRatioReporter reporter (isatty (fileno (stdout)) != 0 ? benchmark::ConsoleReporter::OO_Defaults
                                                                : benchmark::ConsoleReporter::OO_Tabular);

    for (const auto& c : configs)
    {
        const auto key = c.key();
        reporter.configOrder.push_back (key);

        // JUCE's oversampler first, so every other run of this configuration can be divided by it.
        const auto floorName = "juce_oversampler/" + key;
        benchmark::RegisterBenchmark (floorName.c_str(), floorCost, c)->Unit (benchmark::kMicrosecond);
        reporter.configOf[floorName] = key;

        const auto oursName = "our_oversampler/" + key;
        benchmark::RegisterBenchmark (oursName.c_str(), oursCost, c, dyn::Oversampler::bestKernel())->Unit (benchmark::kMicrosecond);
        reporter.configOf[oursName] = key;
        reporter.colourOf[oursName] = FloorRatioReporter::oursIndex;

        // The narrower kernels at one configuration, for comparison (console table only).
        if (c.sampleRate == 48000.0)
        {
            for (const auto& [kernelName, kernel] : { std::pair { "avx", dyn::Oversampler::Kernel::avx },
                                                      std::pair { "sse2", dyn::Oversampler::Kernel::sse2 },
                                                      std::pair { "scalar", dyn::Oversampler::Kernel::scalar } })
            {
                if (kernel == dyn::Oversampler::bestKernel() || ! dyn::Oversampler::isAvailable (kernel))
                    continue;

                const auto name = std::string ("our_oversampler_") + kernelName + "/" + key;
                benchmark::RegisterBenchmark (name.c_str(), oursCost, c, kernel)->Unit (benchmark::kMicrosecond);
                reporter.configOf[name] = key;
                reporter.colourOf[name] = FloorRatioReporter::otherIndex;
            }
        }

        for (int colour = 0; colour < 3; ++colour)
        {
            const auto name = std::string ("chain/") + colourNames[colour] + "/" + key;
            benchmark::RegisterBenchmark (name.c_str(), chain, c, colour, ThreadMode::hostLike)->Unit (benchmark::kMicrosecond);
            reporter.configOf[name] = key;
            reporter.colourOf[name] = colour;

            // What a thread without flush-to-zero pays per block, at the smallest and the
            // reference block (console table only).
            if (c.sampleRate == 48000.0 && (c.blockSize == 16 || c.blockSize == 512))
            {
                const auto defaultName = std::string ("chain_default_fp_mode/") + colourNames[colour] + "/" + key;
                benchmark::RegisterBenchmark (defaultName.c_str(), chain, c, colour, ThreadMode::defaultMode)->Unit (benchmark::kMicrosecond);
                reporter.configOf[defaultName] = key;
                reporter.colourOf[defaultName] = FloorRatioReporter::otherIndex;
            }
        }
    }

    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
