// Cost of cp::Processor::processBlock per colour, block size and sample rate, against the
// floor this design cannot go below: the same juce::dsp::Oversampling configuration doing
// only its up- and down-sampling on the same buffers.
//
// Counters: rt = audio seconds processed per CPU second (real-time factor);
// x_floor = CPU time of the whole chain / CPU time of the floor at the same rate and block.
// A markdown summary of both follows the benchmark table.

#include "Processor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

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

void chain (benchmark::State& state, Config c, int colour)
{
    cp::Processor processor;
    processor.prepareToPlay (c.sampleRate, c.blockSize);

    auto* param = processor.apvts.getParameter ("cp_color");
    param->setValueNotifyingHost (param->convertTo0to1 (float (colour)));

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

// Console output plus the ratio of every chain run to the floor run of its configuration
// (matched by aggregate, so --benchmark_repetitions gives median-to-median ratios too).
class FloorRatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, std::string> configOf;   // benchmark name -> config key
    std::map<std::string, int> colourOf;           // chain benchmark name -> colour
    std::vector<std::string> configOrder;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        auto copy = runs;

        for (auto& run : copy)
        {
            if (run.error_occurred || run.aggregate_unit != benchmark::kTime)
                continue;

            const auto name = run.run_name.function_name;
            const auto& key = configOf[name];
            const auto slot = key + "|" + run.aggregate_name;
            const auto colour = colourOf.find (name);

            const bool summarised = run.aggregate_name.empty() || run.aggregate_name == "median";

            if (colour == colourOf.end())
            {
                floorTime[slot] = run.GetAdjustedCPUTime();

                if (summarised)
                    floorRt[key] = run.counters["rt"].value;

                continue;
            }

            if (const auto f = floorTime.find (slot); f != floorTime.end() && f->second > 0.0)
            {
                const double ratio = run.GetAdjustedCPUTime() / f->second;
                run.counters["x_floor"] = benchmark::Counter (ratio);

                if (summarised)
                    summary[key][colour->second] = { ratio, run.counters["rt"].value };
            }
        }

        ConsoleReporter::ReportRuns (copy);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\n| rate | block | floor rt | Clean rt | Clean x floor | Warm rt | Warm x floor | Tape rt | Tape x floor |\n");
        std::printf ("|---|---|---|---|---|---|---|---|---|\n");

        for (const auto& key : configOrder)
        {
            if (summary.count (key) == 0)
                continue;

            std::string rate = key.substr (3, key.find ('/') - 3);
            std::string block = key.substr (key.find ("block:") + 6);
            std::printf ("| %s Hz | %s | %.0f |", rate.c_str(), block.c_str(), floorRt[key]);

            for (int colour = 0; colour < 3; ++colour)
            {
                const auto& s = summary[key];
                const auto it = s.find (colour);

                if (it == s.end())
                    std::printf (" - | - |");
                else
                    std::printf (" %.0f | %.3f |", it->second.rt, it->second.ratio);
            }

            std::printf ("\n");
        }

        std::fflush (stdout);
    }

private:
    struct Entry { double ratio, rt; };
    std::map<std::string, double> floorTime, floorRt;
    std::map<std::string, std::map<int, Entry>> summary;
};

} // namespace

int main (int argc, char** argv)
{
    const Config configs[] = { { 44100.0, 64 }, { 44100.0, 512 }, { 44100.0, 4096 },
                               { 48000.0, 512 },
                               { 96000.0, 64 }, { 96000.0, 512 }, { 96000.0, 4096 } };

    FloorRatioReporter reporter;

    for (const auto& c : configs)
    {
        const auto key = c.key();
        reporter.configOrder.push_back (key);

        // The floor first, so every chain run of this configuration can be divided by it.
        const auto floorName = "floor/" + key;
        benchmark::RegisterBenchmark (floorName.c_str(), floorCost, c)->Unit (benchmark::kMicrosecond);
        reporter.configOf[floorName] = key;

        for (int colour = 0; colour < 3; ++colour)
        {
            const auto name = std::string ("chain/") + colourNames[colour] + "/" + key;
            benchmark::RegisterBenchmark (name.c_str(), chain, c, colour)->Unit (benchmark::kMicrosecond);
            reporter.configOf[name] = key;
            reporter.colourOf[name] = colour;
        }
    }

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
