#pragma once

#include <juce_graphics/juce_graphics.h>

namespace render
{

class LevelTrace;

struct PlotText
{
    juce::String title;    // e.g. "demo -> demo-out/vocal.wav"
    juce::String subtitle; // e.g. the settings
};

/** Three panels over a shared time axis: input level, output level (with the input's RMS
    traced over it for comparison) and gain reduction. Levels show the peak as a light band
    and the RMS as a solid one. */
juce::Image drawPlot (const LevelTrace& trace, const PlotText& text);

/** drawPlot() as a PNG file, staged beside it (StagedFile); a file that appeared under its
    name is replaced only with `overwrite`. Throws an output error. */
void writePlot (const LevelTrace& trace, const PlotText& text, const juce::File& file, bool overwrite);

} // namespace render
