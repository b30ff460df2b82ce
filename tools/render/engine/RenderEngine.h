#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "measure/RenderObserver.h"

#include <atomic>
#include <functional>
#include <vector>

namespace cp { class Processor; }

namespace render
{

class InputAudio;

struct EngineSettings
{
    int blockSize = 512;        // frames per processBlock call
    int chunkFrames = 16384;    // frames per hand-over between threads (rounded to whole blocks)
    int numChunks = 8;          // buffers in flight; fixes the memory used, whatever the length
    double outputRate = 0;      // the file's rate, when not the input's: resampled on the writer's thread
    const std::atomic<bool>* cancel = nullptr;          // checked between chunks
    std::function<void (juce::int64 framesDone)> progress; // on the processing thread

    // Measurements too costly for the processing thread, which sets the pace, run beside it:
    // one observer sees the input on the reader's thread, one the output on the writer's.
    RenderObserver* readerObserver = nullptr;
    RenderObserver* writerObserver = nullptr;
};

struct EngineResult
{
    juce::int64 frames = 0;       // written: the input's length, or that length at the output's rate
    juce::int64 inputFrames = 0;  // read and processed: the input's length at its own rate
    int latency = 0;              // frames trimmed at the start and flushed at the end
    double processCpuSeconds = 0; // CPU time of the processing thread alone
    double ioWaitSeconds = 0;     // time the processing thread stood waiting for the reader or the writer
    double readCpuSeconds = 0;    // CPU time of the decoding thread
    double writeCpuSeconds = 0;   // CPU time of the encoding thread
    juce::int64 samplesOverFullScale = 0; // output samples beyond full scale: clipped in an integer file, kept in a float one
};

/** Streams the whole input through the (prepared) processor into `writer`: a reader thread
    decodes (ReadStage), this thread processes, a writer thread encodes (WriteStage), so
    decoding and encoding overlap the processing; chunks travel between them through a
    ChunkPipeline. `observers` watch on the processing thread. The output is
    latency-compensated (OutputWindow): the processor's reported latency is dropped from the
    start and the same number of frames of silence pushed through at the end, so the output
    has the input's length and lines up with it sample for sample. With another
    `settings.outputRate`, the writer's thread resamples (RateConverter) the processed frames
    on their way to the file, which then holds the input's length at that rate, rounded to
    the nearest frame. The processing thread's observers see the output as processed (at
    the input's rate); the writer's sees it as the file holds it.
    Throws a RenderError (input, output or interrupted) and stops all threads on failure. */
EngineResult renderStream (cp::Processor& processor, InputAudio& input, juce::AudioFormatWriter& writer,
                           const EngineSettings& settings, const std::vector<RenderObserver*>& observers);

} // namespace render
