// kdv-render: renders audio files through KDV Compressor's own processor.
//
//   kdv-render [IN] OUT [--preset NAME] [--set ID=VALUE ...] [--block N] [--float]
//              [--plot FILE.png] [--snapshot FILE.png] [--quiet]
//   kdv-render --list-presets | --list-params
//
// Without IN, the built-in demo mix is rendered. See usageText() for the details.

#include <juce_audio_processors/juce_audio_processors.h>

#include "AudioFiles.h"
#include "CommandLine.h"
#include "LevelTrace.h"
#include "LoudestExcerpt.h"
#include "PlotDrawer.h"
#include "Processor.h"
#include "Progress.h"
#include "RenderEngine.h"
#include "RenderError.h"
#include "RunStats.h"
#include "Settings.h"
#include "Snapshot.h"
#include "StagedFile.h"
#include "Summary.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace
{
std::atomic<bool> interruptRequested { false };

extern "C" void requestInterrupt (int)
{
    interruptRequested.store (true);
}

// Ctrl-C, a closed terminal or a polite kill end the render between chunks, so the partial
// output is removed rather than left behind.
void installInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = requestInterrupt;
    sigemptyset (&action.sa_mask);

    for (const int sig : { SIGINT, SIGTERM, SIGHUP })
        sigaction (sig, &action, nullptr);
}

juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

int renderFile (const render::Options& options, cp::Processor& processor, const juce::String& settingsText)
{
    using namespace render;

    auto input = options.inputPath.isEmpty() ? InputAudio::demo() : InputAudio::openFile (resolve (options.inputPath));
    if (options.inputPath.isNotEmpty())
        input.displayName = options.inputPath;

    const auto outputFile = resolve (options.outputPath);
    checkOutputPath (outputFile, input.file);

    if (options.plotPath.isNotEmpty())
        checkPicturePath ("--plot", resolve (options.plotPath), input.file, outputFile);

    if (options.snapshotPath.isNotEmpty())
        checkPicturePath ("--snapshot", resolve (options.snapshotPath), input.file, outputFile);

    if (options.plotPath.isNotEmpty() && resolve (options.plotPath) == resolve (options.snapshotPath))
        failUsage ("--plot and --snapshot name the same file");

    auto& reader = input.reader();
    const auto numChannels = (int) reader.numChannels;
    const auto sampleRate = reader.sampleRate;
    const auto length = reader.lengthInSamples;

    prepareProcessor (processor, numChannels, sampleRate, options.blockSize);

    RunStats stats (processor.apvts.getRawParameterValue ("cp_threshold")->load());
    LevelTrace trace (length, sampleRate);
    LoudestExcerpt excerpt (numChannels, sampleRate);

    std::vector<RenderObserver*> observers { &stats };
    if (options.plotPath.isNotEmpty())     observers.push_back (&trace);
    if (options.snapshotPath.isNotEmpty()) observers.push_back (&excerpt);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    EngineResult result;

    {
        Progress progress (length, sampleRate, ! options.quiet && Progress::stderrIsTerminal());
        StagedFile staged (outputFile);
        auto writer = createWavWriter (staged.temporary(), outputFile, sampleRate, numChannels, options.floatOutput);

        EngineSettings settings;
        settings.blockSize = options.blockSize;
        settings.cancel = &interruptRequested;
        settings.progress = [&progress] (juce::int64 done) { progress.update (done); };

        result = renderStream (processor, input, *writer, settings, observers);
        writer.reset(); // completes the WAV header

        const auto bytesPerSample = options.floatOutput ? 4 : 3;
        if (staged.temporary().getSize() < result.frames * numChannels * bytesPerSample)
            failOutput ("cannot write \"" + options.outputPath.toStdString() + "\": the file came out short (disk full?)");

        if (interruptRequested.load())
            throw RenderError (RenderError::Kind::interrupted, "interrupted; the output was not written");

        staged.commit();
    }

    const auto wallSeconds = 0.001 * (juce::Time::getMillisecondCounterHiRes() - started);

    if (options.plotPath.isNotEmpty())
    {
        PlotText text;
        text.title = input.displayName + "  ->  " + options.outputPath;
        text.subtitle = settingsText + "   |   " + juce::String (sampleRate, 0) + " Hz "
                      + (numChannels == 1 ? "mono" : "stereo") + ", " + clockText ((double) length / sampleRate);
        writePlot (trace, text, resolve (options.plotPath));
    }

    if (options.snapshotPath.isNotEmpty())
        writeSnapshot (processor, resolve (options.snapshotPath), excerpt.excerpt(), excerpt.excerptFrames(),
                       sampleRate, options.blockSize);

    if (! options.quiet)
    {
        SummaryInfo info;
        info.inputName = input.displayName;
        info.inputFormat = input.formatText;
        info.outputName = options.outputPath;
        info.settings = settingsText;
        info.sampleRate = sampleRate;
        info.numChannels = numChannels;
        info.frames = result.frames;
        info.floatOutput = options.floatOutput;
        info.latency = result.latency;
        info.wallSeconds = wallSeconds;
        info.processCpuSeconds = result.processCpuSeconds;
        info.ioWaitSeconds = result.ioWaitSeconds;
        info.plotPath = options.plotPath;
        info.snapshotPath = options.snapshotPath;
        std::cout << summaryText (info, stats) << std::flush;
    }

    return 0;
}

int run (const juce::StringArray& args)
{
    using namespace render;

    const auto options = parseCommandLine (args);

    if (options.help)
    {
        std::cout << usageText();
        return 0;
    }

    cp::Processor processor;

    if (options.listPresets || options.listParams)
    {
        if (options.listPresets) std::cout << presetListText();
        if (options.listParams)  std::cout << parameterListText (processor);
        return 0;
    }

    const auto settingsText = applySettings (processor, options.presetName, options.assignments);

    if (options.outputPath.isEmpty())
    {
        // A picture of the editor alone, its meters driven by the demo.
        checkPicturePath ("--snapshot", resolve (options.snapshotPath), {}, {});
        const auto excerpt = demoExcerpt();
        writeSnapshot (processor, resolve (options.snapshotPath), excerpt, excerpt.getNumSamples(), 48000.0, options.blockSize);

        if (! options.quiet)
            std::cout << "kdv-render: snapshot " << options.snapshotPath << " (" << settingsText << ")\n";

        return 0;
    }

    return renderFile (options, processor, settingsText);
}
} // namespace

int main (int argc, char* argv[])
{
    installInterruptHandlers();
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const render::RenderError& e)
    {
        std::cerr << "kdv-render: error: " << e.what() << std::endl;
        return e.exitCode();
    }
    catch (const std::exception& e)
    {
        std::cerr << "kdv-render: error: " << e.what() << std::endl;
        return 1;
    }
}
