#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** What the user asked for. IN empty means the built-in demo. */
struct Options
{
    juce::String inputPath;
    juce::String outputPath;
    juce::String presetName;
    juce::StringArray assignments; // "ID=VALUE", in the order given
    juce::String plotPath;
    juce::String snapshotPath;
    int blockSize = 512;
    bool floatOutput = false;
    bool quiet = false;
    bool listPresets = false;
    bool listParams = false;
    bool help = false;
};

/** Reads the arguments (without the program name). Throws a usage error for anything it
    cannot take: an unknown option (with near matches), a missing value, a bad block size,
    too many paths, or nothing to do. */
Options parseCommandLine (const juce::StringArray& args);

/** The --help text. */
juce::String usageText();

} // namespace render
