#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace cp
{

class Processor;

/** How a picture of the editor is taken. */
struct SnapshotOptions
{
    /** Pixel scale of the picture: 1 gives 900 x 470, 2 gives 1800 x 940. */
    float scale = 1.0f;

    /** Meter ticks to run before painting; twelve let the needle settle after its overshoot. */
    int ticks = 12;

    /** Called before each tick, e.g. to push the next block of audio through the processor
        so the level bars show a level rather than their fall towards silence. */
    std::function<void()> beforeTick;
};

/** Builds a fresh editor for `processor`, runs its meter ticks and paints it into an image.
    Needs a message manager on the calling thread (the editor is a component); no window or
    display is opened. */
juce::Image renderEditor (Processor& processor, const SnapshotOptions& options = {});

/** Writes `image` as a PNG file, creating its folder; false if the file could not be written. */
bool writePng (const juce::Image& image, const juce::File& file);

/** renderEditor() written to `file` as PNG; false if the picture or the file could not be made. */
bool writeEditorPng (Processor& processor, const juce::File& file, const SnapshotOptions& options = {});

} // namespace cp
