#pragma once

#include "batch/BatchPlan.h"
#include "engine/FileRender.h"
#include "report/FileReport.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cp { class Processor; }

namespace render
{

class BatchProgress;

/** Renders the items of a batch, one job per processor (each job renders one file at a
    time, with its own reader and writer threads), each file with `settings` in its item's
    format (their progress callback is replaced by the batch's own display). An item to skip
    is reported skipped, untouched. Once `settings.cancel` is set no new file starts and the
    running ones stop (reported interrupted). A file that fails gets its report and the
    others go on. `finished` is called on the calling thread, in the items' order, as soon as
    a file and all before it are done, and for the items never started after an interrupt;
    the progress display is drawn from this thread too. Returns one report per item. */
std::vector<FileReport> runBatch (const std::vector<BatchItem>& items, const std::vector<std::unique_ptr<cp::Processor>>& processors,
                                  const FileRenderSettings& settings, BatchProgress& progress,
                                  const std::function<void (const FileReport&)>& finished);

} // namespace render
