#include "batch/BatchRunner.h"

#include "errors/RenderError.h"
#include "input/InputAudio.h"
#include "output/OutputPaths.h"
#include "Processor.h"
#include "report/BatchProgress.h"
#include "report/PhaseFraction.h"
#include "report/Progress.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace render
{
namespace
{
    /** What one job is doing, for the progress display. */
    struct JobStatus
    {
        std::atomic<int> item { -1 }; // -1 when idle
        std::atomic<int> phase { 0 }, pass { 1 };
        std::atomic<double> phaseFraction { 0.0 }, fileFraction { 0.0 };

        void starting (int index)
        {
            phase = (int) RenderPhase::rendering;
            pass = 1;
            phaseFraction = 0.0;
            fileFraction = 0.0;
            item = index; // last: a reader that sees the item sees its fresh figures
        }
    };

    FileReport reportOf (const BatchItem& item)
    {
        FileReport report;
        report.file = item.inputPath;
        report.out = item.outputName;
        report.format = item.format.name();
        report.floatOutput = item.format.keepsOverFullScale();
        report.lossyOutput = item.format.isLossy();
        report.wavOutput = item.format.container == OutputFormat::Container::wav;
        return report;
    }

    FileReport renderItem (const BatchItem& item, cp::Processor& processor, const FileRenderSettings& settings, JobStatus& status)
    {
        auto report = reportOf (item);

        if (item.skip)
        {
            report.status = FileReport::Status::skipped;
            return report;
        }

        try
        {
            // One pick for a recorder's file and the stereo files beside it: a file that lacks
            // the channels is taken whole, and the table says so.
            auto input = InputAudio::openFile (item.input, item.inputPath, item.channels, InputAudio::PickNotHeld::takeWhole);
            report.channelsLeftOut = input.channelsNotHeld();
            if (item.mono)
                input.mixToMono();

            auto fileSettings = settings;
            fileSettings.format = item.format;
            PhaseFraction fraction (settings.finish.has_value(), item.format.isLossy());
            fileSettings.progress = [&status, &fraction] (const PhaseProgress& p)
            {
                status.phase = (int) p.phase;
                status.pass = p.pass;
                status.phaseFraction = p.total > 0 ? (double) p.done / (double) p.total : 0.0;
                status.fileFraction = fraction.update (p);
            };

            const auto result = renderFile (processor, input, item.output, fileSettings);
            report.markRendered (result.figures);
            report.read = { input.reader().sampleRate, (int) input.reader().numChannels, result.engine.inputFrames };
            report.written = result.written;
            report.tags = result.tags;
        }
        catch (const RenderError& e)
        {
            report.error = stringOfBytes (e.what()); // a name in it stays as given
            if (e.kind == RenderError::Kind::interrupted)
                report.status = FileReport::Status::interrupted;
        }
        catch (const std::exception& e)
        {
            report.error = stringOfBytes (e.what());
        }

        return report;
    }

    /** The reports as they come in from the jobs, handed out in the items' order. */
    class ReportBoard
    {
    public:
        explicit ReportBoard (size_t n) : reports (n) {}

        /** The job's report, posted as its status goes idle: one step for the progress display. */
        void post (size_t index, FileReport report, JobStatus& status)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            reports[index] = std::move (report);
            status.item = -1;
            ++posted;
            changed.notify_all();
        }

        void jobEnded()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++jobsEnded;
            changed.notify_all();
        }

        /** Waits up to `ms` for news; hands every report that is next in order to `take`.
            Returns false once all `numJobs` jobs have ended and nothing is left to hand out. */
        template <typename Take>
        bool collect (int ms, int numJobs, Take&& take)
        {
            std::unique_lock<std::mutex> lock (mutex);
            changed.wait_for (lock, std::chrono::milliseconds (ms));

            while (nextToHand < reports.size() && reports[nextToHand].has_value())
            {
                auto report = std::move (*reports[nextToHand++]);
                lock.unlock();
                take (report);
                lock.lock();
            }

            return jobsEnded < numJobs;
        }

        /** The files done, whatever their order, and those running, read at one moment, so
            that a file is never counted both ways or neither. */
        template <typename Look>
        int filesDone (Look&& lookAtRunning)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lookAtRunning();
            return posted;
        }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::optional<FileReport>> reports;
        size_t nextToHand = 0;
        int posted = 0;
        int jobsEnded = 0;
    };

    juce::String shownName (const BatchItem& item, bool severalFormats)
    {
        return severalFormats ? item.inputPath + " (" + item.format.name() + ")" : item.inputPath;
    }
}

std::vector<FileReport> runBatch (const std::vector<BatchItem>& items, const std::vector<std::unique_ptr<cp::Processor>>& processors,
                                  const FileRenderSettings& settings, BatchProgress& progress,
                                  const std::function<void (const FileReport&)>& finished)
{
    const auto numJobs = (int) processors.size();
    std::atomic<size_t> nextItem { 0 };
    std::vector<JobStatus> status ((size_t) numJobs);
    ReportBoard board (items.size());
    std::vector<FileReport> reports;

    const auto interrupted = [&settings] { return settings.cancel != nullptr && settings.cancel->load(); };
    const auto severalFormats = std::any_of (items.begin(), items.end(), [&] (const BatchItem& i)
                                             { return i.format.container != items.front().format.container; });

    std::vector<std::thread> jobs;
    for (int j = 0; j < numJobs; ++j)
    {
        jobs.emplace_back ([&, j]
        {
            auto& mine = status[(size_t) j];

            for (size_t i = nextItem++; i < items.size() && ! interrupted(); i = nextItem++)
            {
                mine.starting ((int) i);
                board.post (i, renderItem (items[i], *processors[(size_t) j], settings, mine), mine);
            }

            board.jobEnded();
        });
    }

    const auto take = [&] (const FileReport& report)
    {
        progress.clear();
        finished (report);
        reports.push_back (report);
    };

    for (bool running = true; running;)
    {
        running = board.collect (100, numJobs, take);

        std::vector<BatchProgress::Running> view;
        const auto done = board.filesDone ([&]
        {
            for (const auto& s : status)
                if (const auto i = s.item.load(); i >= 0)
                {
                    const PhaseProgress phase { (RenderPhase) s.phase.load(), s.pass.load(), 0, 0, false };
                    view.push_back ({ shownName (items[(size_t) i], severalFormats), Progress::phaseName (phase),
                                      s.phaseFraction.load(), s.fileFraction.load() });
                }
        });

        if (running)
            progress.update (view, done);
    }

    for (auto& t : jobs)
        t.join();

    progress.clear();

    // Items no job reached before an interrupt: reported, in order, as the others were.
    for (auto i = reports.size(); i < items.size(); ++i)
    {
        auto report = reportOf (items[i]);
        report.status = items[i].skip ? FileReport::Status::skipped : FileReport::Status::notStarted;
        if (! items[i].skip)
            report.error = "not started: interrupted";
        finished (report);
        reports.push_back (report);
    }

    return reports;
}

} // namespace render
