#pragma once

#include "engine/RenderEngine.h"
#include "engine/LoudnessFinish.h"
#include "measure/Figures.h"
#include "measure/RenderPhases.h"
#include "output/OutputFormat.h"
#include "output/WrittenFile.h"
#include "output/Tags.h"

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace cp { class Processor; }

namespace render
{

class InputAudio;

struct FileRenderSettings
{
    int blockSize = 512;
    OutputFormat format;                  // WAV 24-bit unless asked otherwise
    std::optional<LoudnessTarget> finish; // a loudness target and true-peak ceiling, in a second pass
    bool overwrite = false;               // the output may replace a file of its name
    TagChoices tags;                      // the input's tags copied (unless --no-tags), --tag on top
    std::optional<Tags> inputTags;        // the input's tags when read already (standard input's copy); else its file's
    const std::atomic<bool>* cancel = nullptr;
    std::function<void (const PhaseProgress&)> progress; // on the render's own threads
};

struct FileRenderResult
{
    EngineResult engine;
    FileFigures figures;
    OutputFormat format; // as written: an MP3's bit rate as the input's rate allows
    WrittenFile written; // the file as read back before it was committed
    TagsWritten tags;
    double wallSeconds = 0.0;
    PhaseTimes phases; // where the wall time went (openSeconds is the caller's)
};

/** Renders `input` through `processor` (prepared here for the input) into the file `output`
    (in `settings.format`), or to standard output for a default File. The file is staged
    unnamed (StagedFile) and given its name only when complete, so a failed, interrupted or
    killed render leaves nothing at `output`; it replaces a file that appeared there since
    only with `settings.overwrite`. Standard output gets the complete render, copied. Levels, gain reduction and
    loudness are measured on the way; `extraObservers` watch the processing as well.
    With `settings.finish`, the render is staged in float, then brought to the loudness
    target by one gain and held under the ceiling by the true-peak limiter on its way to
    `output`; the output figures are then those of the finished file. A lossy file's output
    figures are measured on the file decoded again, as a listener will hear it.
    The tags (the input file's, as `settings.tags` chooses) are written into the staged file
    as soon as its audio is, so every check that reads the file back reads it tagged.
    Throws a RenderError. */
FileRenderResult renderFile (cp::Processor& processor, InputAudio& input, const juce::File& output,
                             const FileRenderSettings& settings, const std::vector<RenderObserver*>& extraObservers = {});

} // namespace render
