#pragma once

#include "loudness/LoudnessTarget.h"
#include "output/OutputFormat.h"
#include "output/Tags.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace render
{

/** What the user asked for: IN OUT, --demo OUT (inputPath empty), or with --out-dir a batch
    of inputPaths, each rendered into the directory. */
struct Options
{
    juce::String inputPath;
    juce::String outputPath;
    bool demo = false;
    bool overwrite = false;       // an existing output may be replaced (--overwrite, -y)
    bool skipExisting = false;    // an existing output is left alone and its render skipped (--skip-existing)
    bool failOnClip = false;      // exit with clippedExitCode when an output clipped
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
    bool floatOutput = false;     // --float
    int bits = 0;                 // --bits 16|24; 0 when not given
    int bitrateKbps = 0;          // --bitrate; 0 when not given
    int rate = 0;                 // --rate, Hz; 0 when not given
    juce::StringArray formatNames; // --format, a batch's output formats (repeated, or "mp3,flac"), or standard output's
    std::vector<int> channels;    // --channels 3,4: the input's channels to render, 0-based; empty for all
    bool mono = false;            // --mono: a stereo input (or picked pair) mixed to one channel, (L + R) / 2
    OutputFormat output;          // what OUT (or a batch's first format) will be, from all of the above
    std::vector<OutputFormat> outputs; // a batch's formats, in the order given: each input is rendered to each
    std::optional<double> loudnessLufs;  // --loudness
    std::optional<double> truePeakDbtp;  // --true-peak
    TagChoices tags;                     // --no-tags, and each --tag KEY=VALUE in order
    bool quiet = false;
    bool listPresets = false;
    bool listParams = false;
    bool help = false;
    bool version = false;
};

/** The exit status of a run whose files were all written but at least one clipped, with
    --fail-on-clip (a failed file's 1 comes first). Without it, a clip only warns. */
constexpr int clippedExitCode = 3;

/** The exit status of a run whose files were all written but at least one stays over its
    --true-peak ceiling as a meter reads it (after the finish's corrections), whatever the
    options: the ceiling was asked for. A failed file's 1, and 3 with --fail-on-clip, come first. */
constexpr int overCeilingExitCode = 4;

/** Reads the arguments (without the program name). Throws a usage error for anything it
    cannot take: an unknown option (with near matches), a missing value, a bad block size,
    a path count that fits no form (one path alone is never taken as OUT), or nothing to do. */
Options parseCommandLine (const juce::StringArray& args);

/** The finishing asked for: a loudness target under a ceiling (-1 dBTP unless given), the
    ceiling alone, or none. */
std::optional<LoudnessTarget> loudnessFinishOf (const Options& options);

/** The --help text. */
juce::String usageText();

} // namespace render
