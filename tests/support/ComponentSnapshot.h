#pragma once

#include "EditorSnapshot.h"

// Renders a component (and its children) with JUCE's software renderer, so tests can
// inspect pixels and people can look at PNGs of what the panel draws. Needs no display.

#include <juce_gui_basics/juce_gui_basics.h>

namespace kdvtest
{
/** Paints `component` and its children into a new ARGB image of the component's size
    times `scale`. The image starts transparent unless `background` is given. */
inline juce::Image renderComponent (juce::Component& component, float scale = 1.0f,
                                    juce::Colour background = juce::Colours::transparentBlack)
{
    const auto width = juce::jmax (1, juce::roundToInt (static_cast<float> (component.getWidth()) * scale));
    const auto height = juce::jmax (1, juce::roundToInt (static_cast<float> (component.getHeight()) * scale));

    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    if (! background.isTransparent())
        g.fillAll (background);

    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

/** Writes `image` as a PNG, creating the folder if needed. Returns true on success. */
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    return cp::writePng (image, file);
}

/** Renders `component` at `scale` and writes it to `file`; returns the image. */
inline juce::Image snapshotToPng (juce::Component& component, const juce::File& file, float scale = 1.0f,
                                  juce::Colour background = juce::Colours::transparentBlack)
{
    auto image = renderComponent (component, scale, background);
    writePng (image, file);
    return image;
}

/** Where snapshots go: $KDV_SNAPSHOT_DIR if set, else `fallback`. */
inline juce::File snapshotDirectory (const juce::File& fallback)
{
    const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("KDV_SNAPSHOT_DIR", {});
    return fromEnv.isNotEmpty() ? juce::File (fromEnv) : fallback;
}
} // namespace kdvtest
