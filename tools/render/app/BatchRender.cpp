/*
 * Carries a batch from parsed options to an exit status. The inputs become planned items, the ones
 * to skip are marked and the remaining outputs are checked; only then is the output directory
 * prepared and a processor built per job. runBatch takes the items, processors and shared
 * settings, and its callback prints the messages and JSON for a report. The reports it returns
 * feed the closing table and the exit status. The refusals have to stay ahead of
 * prepareOutputDirectory, so that a refused batch does not touch the directory.
 */
#include "app/BatchRender.h"

#include "app/ExistingOutputs.h"
#include "app/ParameterSettings.h"
#include "batch/BatchPlan.h"
#include "batch/BatchRunner.h"
#include "output/OutputDirectory.h"
#include "output/OutputPaths.h"
#include "Processor.h"
#include "report/BatchProgress.h"
#include "report/BatchTable.h"
#include "report/ClipWarning.h"
#include "report/FinishWarning.h"
#include "report/TagNotes.h"
#include "report/JsonLine.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace render
{

int renderBatch (const Options& options, const juce::String& settingsText, const RunContext& context)
{
    auto items = planBatch (options.inputPaths, options.outDir, options.outputs);
    std::vector<PlannedOutput> outputs;
    for (auto& item : items)
    {
        item.channels = options.channels;
        item.mono = options.mono;
        // Without --skip-existing the output is not looked up here. A skipped item stays in items
        // and counts in the progress total, but it is left out of outputs, so the checks below
        // cannot refuse it for existing.
        item.skip = options.skipExisting && finishedOutputExists (item.output);
        if (! item.skip)
            outputs.push_back ({ item.output, item.outputName });
    }
    if (options.skipExisting)
        refuseNonFileOutputs (outputs);
    refuseExistingOutputs (outputs, options.overwrite);

    prepareOutputDirectory (resolvePath (options.outDir), options.outDir);

    // hardware_concurrency may return 0 when the count is not known, hence the floor of 1.
    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const auto toRender = (int) std::count_if (items.begin(), items.end(), [] (const BatchItem& i) { return ! i.skip; });
    // No more jobs than files to render: 3 files on 8 cores give 3 jobs, or 2 with --jobs 2. With
    // every item skipped the result is still 1, because processors.front() below needs a
    // processor.
    const auto numJobs = std::max (1, std::min (toRender, options.jobs > 0 ? options.jobs : cores));

    // One processor per job, set up here on the calling thread.
    std::vector<std::unique_ptr<cp::Processor>> processors;
    for (int j = 0; j < numJobs; ++j)
    {
        processors.push_back (std::make_unique<cp::Processor>());
        applySettings (*processors.back(), options.presetName, options.assignments);
    }

    const auto settingsUsed = usedSettings (*processors.front(), options.presetName);

    FileRenderSettings settings;
    settings.blockSize = options.blockSize;
    settings.format = options.output;
    settings.finish = loudnessFinishOf (options);
    settings.overwrite = options.overwrite;
    settings.tags = options.tags;
    settings.cancel = context.cancel;

    const auto interrupted = [&context] { return context.cancel != nullptr && context.cancel->load(); };

    BatchProgress progress ((int) items.size(), ! options.quiet && context.progressBars);

    const auto reports = runBatch (items, processors, settings, progress, [&] (const FileReport& report)
    {
        if (report.status == FileReport::Status::failed)
            context.err << "kdv-render: error: " << report.error << std::endl;

        noteTagsNotKept (context.err, report);
        warnIfClipped (context.err, report);
        warnIfFinishMissed (context.err, report);

        if (options.json)
        {
            // The report comes in as const, so the settings go into a copy.
            auto withSettings = report;
            withSettings.settings = settingsUsed;
            context.out << jsonLine (withSettings) << std::endl;
        }
    });

    // Interrupted or not, the table says what became of every file.
    if (! options.json && ! options.quiet)
        context.out << batchTable (reports, settingsText) << std::flush;

    // Tested before the reports are judged, so an interrupted batch returns 130 even if a file
    // failed or clipped.
    if (interrupted())
    {
        context.err << "kdv-render: error: interrupted; files not completed were not written" << std::endl;
        return 130;
    }

    // A failure returns at once and so outranks both flags, whatever earlier files set; clipping
    // outranks the ceiling, but only with --fail-on-clip.
    bool clipped = false, overCeiling = false;
    for (const auto& r : reports)
    {
        if (r.status == FileReport::Status::skipped)
            continue;
        if (! r.ok)
            return 1;
        clipped = clipped || r.clippedSamples() > 0;
        overCeiling = overCeiling || ! r.figures.loudness.ceilingHeld();
    }

    if (options.failOnClip && clipped)
        return clippedExitCode;
    return overCeiling ? overCeilingExitCode : 0;
}

} // namespace render
