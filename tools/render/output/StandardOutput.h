#pragma once

#include <atomic>

namespace render
{

class StagedFile;

/** Refuses (a usage error) standard output as OUT when it is a terminal: a render is binary,
    as a compressor's or an encoder's output is. Called before anything is read. */
void refuseTerminalOutput();

/** Copies a finished render, staged without a name in the temporary folder (so a failed
    render sends nothing, a killed one leaves nothing, and every format can go back to fill
    in its header), to standard output. Throws an output error when it cannot (a reader that
    closed the pipe early: "the reader closed the pipe"), an interrupted one when `cancel`
    is set, within a second even while the reader takes nothing. */
void copyToStandardOutput (StagedFile& staged, const std::atomic<bool>* cancel);

} // namespace render
