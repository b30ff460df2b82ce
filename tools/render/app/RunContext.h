#pragma once

#include <atomic>
#include <ostream>

namespace render
{

/** Where a flow prints and what it listens to: the executable passes stdout, stderr and its
    interrupt flag; a test passes string streams and a flag of its own. */
struct RunContext
{
    std::ostream& out;                         // summaries, JSON lines, the batch table
    std::ostream& err;                         // a batch's per-file error lines, clip warnings
    const std::atomic<bool>* cancel = nullptr; // set on an interrupt; checked between chunks
    bool progressBars = false;                 // progress on stderr (a terminal, and not --quiet)
};

} // namespace render
