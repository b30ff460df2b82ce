#include "batch/BatchRunner.h"

#include "errors/RenderError.h"
#include "input/InputAudio.h"
#include "output/OutputPaths.h"
#include "Processor.h"
#include "report/BatchProgress.h"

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
        std::atomic<juce::int64> framesDone { 0 }, framesTotal { 0 };
    };

    FileReport renderItem (const BatchItem& item, cp::Processor& processor, const FileRenderSettings& settings, JobStatus& status)
    {
        FileReport report;
        report.file = item.inputPath;
        report.out = item.outputName;
        report.floatOutput = settings.format.keepsOverFullScale();
        report.lossyOutput = settings.format.isLossy();
        report.wavOutput = settings.format.container == OutputFormat::Container::wav;

        try
        {
            auto input = InputAudio::openFile (item.input, item.inputPath, item.channels);
            status.framesTotal = input.reader().lengthInSamples;

            auto fileSettings = settings;
            fileSettings.progress = [&status] (juce::int64 done) { status.framesDone = done; };

            auto result = renderFile (processor, input, item.output, fileSettings);
            report.figures = result.figures;
            report.tags = result.tags;
            report.ok = true;
        }
        catch (const std::exception& e)
        {
            report.error = stringOfBytes (e.what()); // a name in it stays as given
        }

        return report;
    }

    /** The reports as they come in from the jobs, handed out in the items' order. */
    class ReportBoard
    {
    public:
        explicit ReportBoard (size_t n) : reports (n) {}

        void post (size_t index, FileReport report)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            reports[index] = std::move (report);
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

        size_t handedOut() const { return nextToHand; }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::optional<FileReport>> reports;
        size_t nextToHand = 0;
        int jobsEnded = 0;
    };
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

    std::vector<std::thread> jobs;
    for (int j = 0; j < numJobs; ++j)
    {
        jobs.emplace_back ([&, j]
        {
            auto& mine = status[(size_t) j];

            for (size_t i = nextItem++; i < items.size() && ! interrupted(); i = nextItem++)
            {
                mine.framesDone = 0;
                mine.framesTotal = 0;
                mine.item = (int) i;
                board.post (i, renderItem (items[i], *processors[(size_t) j], settings, mine));
                mine.item = -1;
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
        for (const auto& s : status)
            if (const auto i = s.item.load(); i >= 0)
                view.push_back ({ items[(size_t) i].inputPath,
                                  s.framesTotal > 0 ? (double) s.framesDone / (double) s.framesTotal : 0.0 });

        if (running)
            progress.update (view, (int) board.handedOut());
    }

    for (auto& t : jobs)
        t.join();

    progress.clear();

    // Items no job reached before an interrupt.
    for (auto i = reports.size(); i < items.size(); ++i)
    {
        FileReport report;
        report.file = items[i].inputPath;
        report.out = items[i].outputName;
        report.error = "not rendered: interrupted";
        reports.push_back (report);
    }

    return reports;
}

} // namespace render
