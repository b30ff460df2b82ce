#include "app/SingleRender.h"

#include "app/ExistingOutputs.h"
#include "app/ParameterSettings.h"
#include "engine/FileRender.h"
#include "errors/RenderError.h"
#include "input/DemoSignal.h"
#include "input/InputAudio.h"
#include "input/StandardInput.h"
#include "measure/LevelTrace.h"
#include "measure/LoudestExcerpt.h"
#include "output/OutputPaths.h"
#include "output/StandardOutput.h"
#include "pictures/PlotDrawer.h"
#include "pictures/Snapshot.h"
#include "report/ClipWarning.h"
#include "report/FinishWarning.h"
#include "report/TagNotes.h"
#include "report/JsonLine.h"
#include "report/Progress.h"
#include "report/Summary.h"
#include "report/TextFormat.h"

#include <optional>
#include <vector>

namespace render
{
namespace
{
    // Refuses outputs and pictures that would overwrite the input, each other or a directory,
    // and, without --overwrite, any that already exist: all before anything is read.
    void checkPaths (const Options& options, const juce::File& inputFile, const juce::File& outputFile)
    {
        // Collects the files to be written, each with its name as typed, for the checks at the
        // end. Standard output has no file, so it is not among them.
        std::vector<PlannedOutput> outputs;
        if (options.outputPath != "-")
        {
            checkOutputPath (outputFile, inputFile);
            outputs.push_back ({ outputFile, options.outputPath });
        }

        if (options.plotPath.isNotEmpty())
        {
            checkPicturePath ("--plot", resolvePath (options.plotPath), inputFile, outputFile);
            outputs.push_back ({ resolvePath (options.plotPath), options.plotPath });
        }

        if (options.snapshotPath.isNotEmpty())
        {
            checkPicturePath ("--snapshot", resolvePath (options.snapshotPath), inputFile, outputFile);
            outputs.push_back ({ resolvePath (options.snapshotPath), options.snapshotPath });
        }

        // The resolved files are compared and not the typed texts, so two spellings that resolve
        // to one file are caught.
        if (options.plotPath.isNotEmpty() && resolvePath (options.plotPath) == resolvePath (options.snapshotPath))
            failUsage ("--plot and --snapshot name the same file");

        // This comes before the general check so that a directory or a dangling link gets the
        // message about --skip-existing and not the advice to add --overwrite.
        if (options.skipExisting)
            refuseNonFileOutputs (outputs);
        // With --skip-existing an existing plot or snapshot is still refused here unless
        // --overwrite is given, as only the audio output decides whether a run is skipped.
        refuseExistingOutputs (outputs, options.overwrite);
    }

    SummaryInfo summaryOf (const Options& options, const InputAudio& input, const FileRenderResult& result,
                           const juce::String& settingsText)
    {
        SummaryInfo info;
        info.inputName = input.displayName;
        info.inputFormat = input.formatText;
        info.outputName = options.outputPath;
        info.settings = settingsText;
        info.sampleRate = result.figures.rate.outputHz;
        info.numChannels = (int) input.reader().numChannels;
        info.frames = result.engine.frames;
        info.floatOutput = options.output.keepsOverFullScale();
        info.lossyOutput = options.output.isLossy();
        info.wavOutput = result.format.container == OutputFormat::Container::wav;
        info.outputFormat = result.format.text() + (result.format.isLossy() ? " (figures of the file decoded again)" : "");
        info.latency = result.engine.latency;
        // The opening is timed by renderSingleFile and stored in the phases after the render, so
        // the two times are added here. A summary built before that would lack the opening.
        info.wallSeconds = result.phases.openSeconds + result.wallSeconds;
        info.phases = result.phases;
        info.processCpuSeconds = result.engine.processCpuSeconds;
        info.ioWaitSeconds = result.engine.ioWaitSeconds;
        info.tags = tagsText (result.tags);
        info.plotPath = options.plotPath;
        info.snapshotPath = options.snapshotPath;
        return info;
    }
}

int renderSingleFile (const Options& options, cp::Processor& processor, const juce::String& settingsText,
                      const RunContext& context)
{
    FileReport report;
    report.file = options.demo ? juce::String ("demo") : options.inputPath;
    report.out = options.outputPath;
    report.format = options.output.name();
    report.floatOutput = options.output.keepsOverFullScale();
    report.lossyOutput = options.output.isLossy();
    report.wavOutput = options.output.container == OutputFormat::Container::wav;

    // "-" for IN reads standard input; for OUT writes standard output, and then the summary
    // and the JSON go to stderr with the messages.
    const bool fromStdin = ! options.demo && options.inputPath == "-";
    const bool toStdout = options.outputPath == "-";
    auto& out = toStdout ? context.err : context.out;

    try
    {
        const auto inputFile = options.demo || fromStdin ? juce::File() : resolvePath (options.inputPath);
        const auto outputFile = toStdout ? juce::File() : resolvePath (options.outputPath); // none: standard output
        if (toStdout)
            refuseTerminalOutput();

        // --skip-existing: an OUT already there is left alone, and nothing is read.
        if (options.skipExisting && ! toStdout && finishedOutputExists (outputFile))
        {
            report.status = FileReport::Status::skipped;
            if (options.json)
                out << jsonLine (report) << std::endl;
            else if (! options.quiet)
                out << "kdv-render: " << report.file << " -> " << report.out << ": skipped, it already exists (--skip-existing)" << std::endl;
            return 0;
        }

        checkPaths (options, inputFile, outputFile);

        // Standard input's tags are read from its copy (the only file there is) once the
        // copy has passed the checks; it lives as long as the input it was opened as.
        std::optional<Tags> inputTags;
        const auto openStandardInput = [&]
        {
            auto spool = spoolStandardInput (context.cancel);
            auto& copy = *spool;
            auto opened = InputAudio::openStream (std::move (spool), "-", {}, options.channels);
            if (options.tags.keepInput)
                inputTags = tagsOfStandardInput (copy);
            return opened;
        };
        const auto openStarted = juce::Time::getMillisecondCounterHiRes();
        auto input = options.demo ? InputAudio::demo()
                   : fromStdin    ? openStandardInput()
                                  : InputAudio::openFile (inputFile, options.inputPath, options.channels);
        if (options.mono)
            input.mixToMono();

        const auto openSeconds = 0.001 * (juce::Time::getMillisecondCounterHiRes() - openStarted);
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
            Progress progress (sampleRate, ! options.quiet && context.progressBars);

            FileRenderSettings settings;
            settings.blockSize = options.blockSize;
            settings.format = options.output;
            settings.finish = loudnessFinishOf (options);
            settings.overwrite = options.overwrite;
            settings.tags = options.tags;
            settings.inputTags = std::move (inputTags);
            settings.cancel = context.cancel;
            settings.progress = [&progress] (const PhaseProgress& p) { progress.update (p); };

            result = renderFile (processor, input, outputFile, settings, pictures);
            result.phases.openSeconds = openSeconds;
        }

        if (options.plotPath.isNotEmpty())
        {
            PlotText text;
            text.title = input.displayName + "  ->  " + options.outputPath;
            text.subtitle = settingsText + "   |   " + juce::String (sampleRate, 0) + " Hz "
                          + (numChannels == 1 ? "mono" : "stereo") + ", " + clockText ((double) length / sampleRate);
            writePlot (trace, text, resolvePath (options.plotPath), options.overwrite);
        }

        if (options.snapshotPath.isNotEmpty())
            writeSnapshot (processor, resolvePath (options.snapshotPath), excerpt.excerpt(), excerpt.excerptFrames(),
                           sampleRate, options.blockSize, options.snapshotScale, options.overwrite);

        report.markRendered (result.figures);
        report.read = { sampleRate, numChannels, result.engine.inputFrames };
        report.written = result.written;
        report.settings = usedSettings (processor, options.presetName);
        report.tags = result.tags;
        noteTagsNotKept (context.err, report);
        warnIfClipped (context.err, report);
        warnIfFinishMissed (context.err, report);

        if (options.json)
            out << jsonLine (report) << std::endl;
        else if (! options.quiet)
            out << summaryText (summaryOf (options, input, result, settingsText), result.figures) << std::flush;
    }
    catch (const RenderError& e)
    {
        // A script reading the JSON learns of the failure there too; the exit code and the
        // line on stderr follow as usual.
        if (options.json && e.kind != RenderError::Kind::usage)
        {
            report.error = stringOfBytes (e.what()); // a name in it stays as given
            report.status = e.kind == RenderError::Kind::interrupted ? FileReport::Status::interrupted : FileReport::Status::failed;
            out << jsonLine (report) << std::endl;
        }
        throw;
    }

    if (options.failOnClip && report.clippedSamples() > 0)
        return clippedExitCode;
    return report.figures.loudness.ceilingHeld() ? 0 : overCeilingExitCode;
}

int writeSnapshotOnly (const Options& options, cp::Processor& processor, const juce::String& settingsText,
                       const RunContext& context)
{
    // The empty files stand for the input and the output, as this run has neither for the picture
    // to clash with.
    checkPicturePath ("--snapshot", resolvePath (options.snapshotPath), {}, {});
    refuseExistingOutputs ({ { resolvePath (options.snapshotPath), options.snapshotPath } }, options.overwrite);
    // The demo signal takes the place of a rendered excerpt. No reader supplies its rate, so the
    // 48000 below has to agree with the rate the excerpt was made at.
    const auto excerpt = demoExcerpt();
    writeSnapshot (processor, resolvePath (options.snapshotPath), excerpt, excerpt.getNumSamples(), 48000.0, options.blockSize,
                   options.snapshotScale, options.overwrite);

    if (! options.quiet)
        context.out << "kdv-render: snapshot " << options.snapshotPath << " (" << settingsText << ")\n";

    return 0;
}

} // namespace render
