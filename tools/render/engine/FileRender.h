#pragma once

#include "engine/RenderEngine.h"
#include "measure/Figures.h"

#include <atomic>
#include <functional>
#include <vector>

namespace cp { class Processor; }

namespace render
{

class InputAudio;

struct FileRenderSettings
{
    int blockSize = 512;
    bool floatOutput = false;
    const std::atomic<bool>* cancel = nullptr;
    std::function<void (juce::int64 framesDone)> progress;
};

struct FileRenderResult
{
    EngineResult engine;
    FileFigures figures;
    double wallSeconds = 0.0;
};

/** Renders `input` through `processor` (prepared here for the input) into the WAV file
    `output`. The file is written under a temporary name and renamed only when complete, so
    a failure or an interrupt leaves nothing at `output`. Levels, gain reduction and
    loudness are measured on the way; `extraObservers` watch the processing as well.
    Throws a RenderError. */
FileRenderResult renderFile (cp::Processor& processor, InputAudio& input, const juce::File& output,
                             const FileRenderSettings& settings, const std::vector<RenderObserver*>& extraObservers = {});

} // namespace render
