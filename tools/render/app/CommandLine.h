#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace render
{

/** What the user asked for. IN empty means the built-in demo; --out-dir means a batch of
    inputPaths, each rendered into the directory. */
struct Options
{
    juce::String inputPath;
    juce::String outputPath;
    juce::StringArray inputPaths; // a batch
    juce::String outDir;
    int jobs = 0;                 // parallel renders in a batch; 0 for one per core
    bool json = false;
    float snapshotScale = 1.0f;
    juce::String presetName;
    juce::StringArray assignments; // "ID=VALUE", in the order given
    juce::String plotPath;
    juce::String snapshotPath;
    int blockSize = 512;
    bool floatOutput = false;
    std::optional<double> loudnessLufs;  // --loudness
    std::optional<double> truePeakDbtp;  // --true-peak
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
