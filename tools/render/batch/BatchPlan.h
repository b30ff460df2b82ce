#pragma once

#include "output/OutputFormat.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace render
{

/** One output of a batch: the input as given, and where and in which format its output goes. */
struct BatchItem
{
    juce::String inputPath;  // as given on the command line
    juce::File input;
    juce::File output;       // DIR/<input's name><extension>
    juce::String outputName; // the output as shown: DIR as given, then the file name
    OutputFormat format;
    std::vector<int> channels; // the input's channels to render (0-based), or empty for all
    bool mono = false;         // mixed to one channel after the pick
    bool skip = false;       // its output exists and is left alone (--skip-existing)
};

/** Plans a batch before anything starts: each input goes to DIR/<its name without
    extension><extension> in each of `formats`, the items in the inputs' order and, for each
    input, the formats'. Throws a usage error when DIR is an existing file, when two inputs
    would write the same output (naming both), or when an output would overwrite one of the inputs. */
std::vector<BatchItem> planBatch (const juce::StringArray& inputPaths, const juce::String& outDir,
                                  const std::vector<OutputFormat>& formats = { OutputFormat() });

} // namespace render
