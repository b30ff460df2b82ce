// kdv-render: renders audio files through KDV Compressor's own processor.
//
//   kdv-render [IN] OUT [--preset NAME] [--set ID=VALUE ...] [--block N] [--float]
//              [--plot FILE.png] [--snapshot FILE.png [--scale S]] [--json] [--quiet]
//   kdv-render IN... --out-dir DIR [--jobs N] [settings, --float, --json, --quiet]
//   kdv-render --snapshot FILE.png [--scale S] [settings]
//   kdv-render --list-presets | --list-params
//
// Without IN, the built-in demo mix is rendered. See usageText() for the details.

#include <juce_audio_processors/juce_audio_processors.h>

#include "input/InputAudio.h"
#include "batch/BatchPlan.h"
#include "report/BatchProgress.h"
#include "batch/BatchRunner.h"
#include "report/BatchTable.h"
#include "app/CommandLine.h"
#include "engine/FileRender.h"
#include "report/FileReport.h"
#include "measure/LevelTrace.h"
#include "measure/LoudestExcerpt.h"
#include "pictures/PlotDrawer.h"
#include "Processor.h"
#include "report/Progress.h"
#include "engine/RenderEngine.h"
#include "errors/RenderError.h"
#include "app/ParameterSettings.h"
#include "pictures/Snapshot.h"
#include "report/Summary.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <thread>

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

void printJson (const render::FileReport& report)
{
    std::cout << render::jsonLine (report) << std::endl;
}

// The finishing asked for: a loudness target under a ceiling, or the ceiling alone.
std::optional<render::LoudnessTarget> finishOf (const render::Options& options)
{
    if (! options.loudnessLufs && ! options.truePeakDbtp)
        return std::nullopt;

    render::LoudnessTarget target;
    if (options.loudnessLufs)
        target.lufs = *options.loudnessLufs;
    target.ceilingDbtp = options.truePeakDbtp.value_or (-1.0);
    return target;
}

int renderOne (const render::Options& options, cp::Processor& processor, const juce::String& settingsText)
{
    using namespace render;

    FileReport report;
    report.file = options.inputPath.isEmpty() ? juce::String ("demo") : options.inputPath;
    report.out = options.outputPath;

    try
    {
        auto input = options.inputPath.isEmpty() ? InputAudio::demo() : InputAudio::openFile (resolve (options.inputPath), options.inputPath);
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

        const auto& reader = input.reader();
        const auto numChannels = (int) reader.numChannels;
        const auto sampleRate = reader.sampleRate;
        const auto length = reader.lengthInSamples;

        LevelTrace trace (length, sampleRate);
        LoudestExcerpt excerpt (numChannels, sampleRate);

        std::vector<RenderObserver*> pictures;
        if (options.plotPath.isNotEmpty())     pictures.push_back (&trace);
        if (options.snapshotPath.isNotEmpty()) pictures.push_back (&excerpt);

        FileRenderResult result;

        {
            Progress progress (length, sampleRate, ! options.quiet && Progress::stderrIsTerminal());

            FileRenderSettings settings;
            settings.blockSize = options.blockSize;
            settings.floatOutput = options.floatOutput;
            settings.finish = finishOf (options);
            settings.cancel = &interruptRequested;
            settings.progress = [&progress] (juce::int64 done) { progress.update (done); };

            result = renderFile (processor, input, outputFile, settings, pictures);
        }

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
                           sampleRate, options.blockSize, options.snapshotScale);

        report.ok = true;
        report.figures = result.figures;

        if (options.json)
        {
            printJson (report);
        }
        else if (! options.quiet)
        {
            SummaryInfo info;
            info.inputName = input.displayName;
            info.inputFormat = input.formatText;
            info.outputName = options.outputPath;
            info.settings = settingsText;
            info.sampleRate = sampleRate;
            info.numChannels = numChannels;
            info.frames = result.engine.frames;
            info.floatOutput = options.floatOutput;
            info.latency = result.engine.latency;
            info.wallSeconds = result.wallSeconds;
            info.processCpuSeconds = result.engine.processCpuSeconds;
            info.ioWaitSeconds = result.engine.ioWaitSeconds;
            info.plotPath = options.plotPath;
            info.snapshotPath = options.snapshotPath;
            std::cout << summaryText (info, result.figures) << std::flush;
        }
    }
    catch (const RenderError& e)
    {
        // A script reading the JSON learns of the failure there too; the exit code and the
        // line on stderr follow as usual.
        if (options.json && e.kind != RenderError::Kind::usage)
        {
            report.error = e.what();
            printJson (report);
        }
        throw;
    }

    return 0;
}

int renderBatch (const render::Options& options, const juce::String& settingsText)
{
    using namespace render;

    const auto items = planBatch (options.inputPaths, options.outDir);
    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const auto numJobs = std::min ((int) items.size(), options.jobs > 0 ? options.jobs : cores);

    // One processor per job, set up here on the main thread.
    std::vector<std::unique_ptr<cp::Processor>> processors;
    for (int j = 0; j < numJobs; ++j)
    {
        processors.push_back (std::make_unique<cp::Processor>());
        applySettings (*processors.back(), options.presetName, options.assignments);
    }

    BatchSettings settings;
    settings.blockSize = options.blockSize;
    settings.floatOutput = options.floatOutput;
    settings.finish = finishOf (options);
    settings.cancel = &interruptRequested;

    BatchProgress progress ((int) items.size(), ! options.quiet && Progress::stderrIsTerminal());

    const auto reports = runBatch (items, processors, settings, progress, [&options] (const FileReport& report)
    {
        if (! report.ok && ! interruptRequested.load())
            std::cerr << "kdv-render: error: " << report.error << std::endl;

        if (options.json)
            printJson (report);
    });

    if (interruptRequested.load())
    {
        std::cerr << "kdv-render: error: interrupted; files not completed were not written" << std::endl;
        return 130;
    }

    if (! options.json && ! options.quiet)
        std::cout << batchTable (reports, settingsText) << std::flush;

    for (const auto& r : reports)
        if (! r.ok)
            return 1;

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

    // Checks the preset and every --set before anything starts.
    const auto settingsText = applySettings (processor, options.presetName, options.assignments);

    if (options.outDir.isNotEmpty())
        return renderBatch (options, settingsText);

    if (options.outputPath.isEmpty())
    {
        // A picture of the editor alone, its meters driven by the demo.
        checkPicturePath ("--snapshot", resolve (options.snapshotPath), {}, {});
        const auto excerpt = demoExcerpt();
        writeSnapshot (processor, resolve (options.snapshotPath), excerpt, excerpt.getNumSamples(), 48000.0, options.blockSize,
                       options.snapshotScale);

        if (! options.quiet)
            std::cout << "kdv-render: snapshot " << options.snapshotPath << " (" << settingsText << ")\n";

        return 0;
    }

    return renderOne (options, processor, settingsText);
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
