// kdv-snapshot: paints the plug-in's editor into a PNG file without a host or a display.
//
//   kdv-snapshot OUT.png [--scale S] [--preset NAME]
//
// A processor is created, the preset applied, and a synthetic stereo signal (a bass note with
// drum-like bursts) is pushed through it so the meters show realistic movement.

#include <juce_audio_processors/juce_audio_processors.h>

#include "EditorSnapshot.h"
#include "Presets.h"
#include "Processor.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Deterministic test signal: a 110 Hz tone under a decaying 60 Hz thump every half second,
// peaking a little below full scale, so most presets show a few dB of gain reduction.
class SignalSource
{
public:
    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
        {
            const double t = (double) position / sampleRate;
            const double sinceHit = std::fmod (t, 0.5);
            const double thump = 0.55 * std::exp (-sinceHit * 14.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * sinceHit);
            const double tone = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t);

            buffer.setSample (0, i, (float) (tone + thump));
            buffer.setSample (1, i, (float) (0.9 * tone + thump));
        }
    }

private:
    juce::int64 position = 0;
};

void printUsage()
{
    std::cerr << "usage: kdv-snapshot OUT.png [--scale S] [--preset NAME]\n"
                 "  --scale S      pixel scale, e.g. 2 for 1800 x 940 (default 1)\n"
                 "  --preset NAME  factory preset to apply (default \"Init\")\n";
}

int run (const juce::StringArray& args)
{
    juce::String outPath;
    float scale = 1.0f;
    juce::String presetName = "Init";

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if ((arg == "--scale" || arg == "--preset") && i + 1 >= args.size())
        {
            std::cerr << "missing value after " << arg << "\n";
            printUsage();
            return 2;
        }

        if (arg == "--scale")
            scale = args[++i].getFloatValue();
        else if (arg == "--preset")
            presetName = args[++i];
        else if (arg == "--help" || arg == "-h")
        {
            printUsage();
            return 0;
        }
        else if (arg.startsWith ("--") || outPath.isNotEmpty())
        {
            std::cerr << "unexpected argument: " << arg << "\n";
            printUsage();
            return 2;
        }
        else
            outPath = arg;
    }

    if (outPath.isEmpty())
    {
        printUsage();
        return 2;
    }

    if (! (scale > 0.0f && scale <= 8.0f))
    {
        std::cerr << "scale must be above 0 and at most 8\n";
        return 2;
    }

    const auto& list = cp::presets();
    int presetIndex = -1;

    for (size_t i = 0; i < list.size(); ++i)
        if (presetName == list[i].name)
            presetIndex = (int) i;

    if (presetIndex < 0)
    {
        std::cerr << "unknown preset \"" << presetName << "\"; the presets are:\n";

        for (const auto& preset : list)
            std::cerr << "  " << preset.name << "\n";

        return 2;
    }

    cp::Processor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    processor.loadPreset (presetIndex);

    SignalSource source;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    const auto pushBlock = [&]
    {
        source.fill (buffer);
        processor.processBlock (buffer, midi);
    };

    // Let the compressor and smoothers settle before the first meter tick.
    for (int i = 0; i < 40; ++i)
        pushBlock();

    cp::SnapshotOptions options;
    options.scale = scale;
    // About one tick's worth of audio (1/30 s) between ticks, as in a running host.
    options.beforeTick = [&] { for (int i = 0; i < 3; ++i) pushBlock(); };

    const juce::File outFile = juce::File::getCurrentWorkingDirectory().getChildFile (outPath);

    if (! cp::writeEditorPng (processor, outFile, options))
    {
        std::cerr << "could not write " << outFile.getFullPathName() << "\n";
        return 1;
    }

    std::cout << outFile.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
