/*
 * Drives a temporary editor's meter ticks by hand, snapshots it off screen, then encodes the image
 * as PNG.
 */
#include "EditorSnapshot.h"

#include "Editor.h"
#include "Processor.h"

namespace cp
{

juce::Image renderEditor (Processor& processor, const SnapshotOptions& options)
{
    Editor editor (processor);

    // The ticks are driven from here, so a message loop that happens to run meanwhile adds none.
    editor.stopTimer();

    // With zero ticks the picture shows the meters as constructed.
    for (int i = 0; i < options.ticks; ++i)
    {
        if (options.beforeTick)
            options.beforeTick();

        editor.timerCallback();
    }

    return editor.createComponentSnapshot (editor.getLocalBounds(), true, options.scale);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid() || ! file.getParentDirectory().createDirectory())
        return false;

    // FileOutputStream appends to an existing file, so an old picture left here would stay in
    // front of the new bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    // Flushing first matters: buffered bytes may fail only on reaching the disk, and the status
    // would miss that.
    return png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}

bool writeEditorPng (Processor& processor, const juce::File& file, const SnapshotOptions& options)
{
    return writePng (renderEditor (processor, options), file);
}

} // namespace cp
