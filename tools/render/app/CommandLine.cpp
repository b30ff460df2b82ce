#include "app/CommandLine.h"

#include "app/NearMatch.h"
#include "errors/RenderError.h"

namespace render
{
namespace
{
    const juce::StringArray& optionNames()
    {
        static const juce::StringArray names { "--preset", "--set", "--block", "--float", "--quiet", "--plot",
                                               "--snapshot", "--scale", "--out-dir", "--jobs", "--json",
                                               "--demo", "--overwrite", "--fail-on-clip", "--loudness", "--true-peak",
                                               "--bits", "--bitrate", "--format", "--channels", "--tag", "--no-tags",
                                               "--list-presets", "--list-params", "--help", "--version" };
        return names;
    }

    int parseBlockSize (const juce::String& text)
    {
        const auto t = text.trim();

        if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 6 || t.getIntValue() < 1 || t.getIntValue() > 65536)
            failUsage (("--block: " + t.quoted() + " is not a block size; give a whole number of samples from 1 to 65536").toStdString());

        return t.getIntValue();
    }

    int parseJobs (const juce::String& text)
    {
        const auto t = text.trim();

        if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 3 || t.getIntValue() < 1 || t.getIntValue() > 256)
            failUsage (("--jobs: " + t.quoted() + " is not a number of jobs; give a whole number from 1 to 256").toStdString());

        return t.getIntValue();
    }

    // A number in dB within [lowest, highest], or a usage error naming the option and what it wants.
    double parseDecibels (const juce::String& option, const juce::String& text, double lowest, double highest, const char* unit)
    {
        const auto t = text.trim();
        const auto value = t.getDoubleValue();

        if (t.isEmpty() || ! t.containsOnly ("0123456789.-+") || ! (value >= lowest && value <= highest))
            failUsage ((option + ": " + t.quoted() + " is not a level; give " + unit + " from " + juce::String (lowest, 0)
                        + " to " + juce::String (highest, 0) + ", e.g. " + (option == "--loudness" ? "-16" : "-1")).toStdString());

        return value;
    }

    int parseChoice (const juce::String& option, const juce::String& text, std::initializer_list<int> choices, const char* wanted)
    {
        const auto t = text.trim();
        for (const auto c : choices)
            if (t == juce::String (c))
                return c;

        failUsage ((option + ": " + t.quoted() + " is not one of its values; give " + wanted).toStdString());
    }

    // The output format: a batch's from --format, a single OUT's from its extension (a name
    // without a known one is refused with its path, later).
    OutputFormat outputFormatOf (const Options& options, bool batch)
    {
        auto container = OutputFormat::Container::wav;

        if (batch && options.formatName.isNotEmpty() && ! containerForName ("." + options.formatName, container))
            failUsage (("--format: " + options.formatName.quoted() + " is not a format kdv-render writes; give one of "
                        + outputExtensionsText().removeCharacters (".")).toStdString());

        const bool toStdout = ! batch && options.outputPath == "-";
        if (toStdout && ! containerForName ("." + options.formatName, container))
            failUsage (options.formatName.isEmpty() ? "OUT - (standard output) has no name to set its format; give --format, e.g. --format wav"
                                                    : ("--format: " + options.formatName.quoted() + " is not a format kdv-render writes; give one of "
                                                       + outputExtensionsText().removeCharacters (".")).toStdString());

        if (! batch && ! toStdout && options.formatName.isNotEmpty())
            failUsage ("--format sets a batch's output format, or standard output's (OUT -); a named OUT's format is its extension");

        if (! batch && ! toStdout)
            containerForName (options.outputPath, container);

        return makeOutputFormat (container, options.bits, options.floatOutput, options.bitrateKbps);
    }

    // "3,4" or "2": one or two 1-based channel numbers, returned 0-based.
    std::vector<int> parseChannels (const juce::String& text)
    {
        const auto t = text.trim();
        const auto parts = juce::StringArray::fromTokens (t, ",", "");
        std::vector<int> channels;

        for (const auto& p : parts)
            if (p.trim().containsOnly ("0123456789") && p.trim().isNotEmpty() && p.trim().length() <= 5 && p.trim().getIntValue() >= 1)
                channels.push_back (p.trim().getIntValue() - 1);

        if (t.isEmpty() || channels.size() != (size_t) parts.size() || channels.size() > 2)
            failUsage (("--channels: " + t.quoted() + " is not one or two channel numbers; give e.g. 3,4 (a pair) or 3 (mono), counting from 1").toStdString());

        return channels;
    }

    // "title=Episode 12": KEY (a tag's name, any case) and VALUE, which may be empty.
    std::pair<std::string, std::string> parseTag (const juce::String& text)
    {
        const auto key = text.upToFirstOccurrenceOf ("=", false, false).trim().toStdString();

        if (! text.containsChar ('=') || tagKeyOf (key).empty())
            failUsage (("--tag: " + text.quoted() + " is not KEY=VALUE; give e.g. title=\"Episode 12\" or artist=Ana "
                        "(KEY in ASCII letters, digits, spaces or punctuation other than =)").toStdString());

        return { key, text.fromFirstOccurrenceOf ("=", false, false).toStdString() };
    }

    float parseScale (const juce::String& text)
    {
        const auto t = text.trim();
        const auto value = t.getFloatValue();

        if (t.isEmpty() || ! t.containsOnly ("0123456789.") || ! (value > 0.0f && value <= 8.0f))
            failUsage (("--scale: " + t.quoted() + " is not a picture scale; give a number above 0 and at most 8, e.g. 2").toStdString());

        return value;
    }
}

Options parseCommandLine (const juce::StringArray& args)
{
    Options options;
    juce::StringArray paths;
    bool scaleGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        juce::String inlineValue;
        bool hasInlineValue = false;

        // "--block=256" is read like "--block 256".
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        const auto takeValue = [&]() -> juce::String
        {
            if (hasInlineValue)
                return inlineValue;

            if (i + 1 >= args.size())
                failUsage ((arg + " needs a value; see --help").toStdString());

            return args[++i];
        };

        if (arg == "--preset")                 options.presetName = takeValue();
        else if (arg == "--set")               options.assignments.add (takeValue());
        else if (arg == "--block")             options.blockSize = parseBlockSize (takeValue());
        else if (arg == "--plot")              options.plotPath = takeValue();
        else if (arg == "--snapshot")          options.snapshotPath = takeValue();
        else if (arg == "--scale")             { options.snapshotScale = parseScale (takeValue()); scaleGiven = true; }
        else if (arg == "--out-dir")           options.outDir = takeValue();
        else if (arg == "--jobs")              options.jobs = parseJobs (takeValue());
        else if (arg == "--json")              options.json = true;
        else if (arg == "--loudness")          options.loudnessLufs = parseDecibels (arg, takeValue(), -70.0, 0.0, "LUFS");
        else if (arg == "--true-peak")         options.truePeakDbtp = parseDecibels (arg, takeValue(), -20.0, 0.0, "dBTP");
        else if (arg == "--float")             options.floatOutput = true;
        else if (arg == "--bits")              options.bits = parseChoice (arg, takeValue(), { 16, 24 }, "16 or 24");
        else if (arg == "--bitrate")           options.bitrateKbps = parseChoice (arg, takeValue(), { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },
                                                                                  "an MP3 rate in kb/s from 32 to 320, e.g. 128, 192 or 320");
        else if (arg == "--format")            options.formatName = takeValue();
        else if (arg == "--channels")          options.channels = parseChannels (takeValue());
        else if (arg == "--tag")               options.tags.set.push_back (parseTag (takeValue()));
        else if (arg == "--no-tags")           options.tags.keepInput = false;
        else if (arg == "--demo")              options.demo = true;
        else if (arg == "--overwrite" || arg == "-y") options.overwrite = true;
        else if (arg == "--fail-on-clip")      options.failOnClip = true;
        else if (arg == "--quiet" || arg == "-q") options.quiet = true;
        else if (arg == "--list-presets")      options.listPresets = true;
        else if (arg == "--list-params")       options.listParams = true;
        else if (arg == "--help" || arg == "-h") options.help = true;
        else if (arg == "--version")           options.version = true;
        else if (arg.startsWith ("-") && arg.length() > 1)
            failUsage (("unknown option " + arg.quoted() + "; "
                        + suggestionText (nearMatches (arg, optionNames()), "see --help")).toStdString());
        else
            paths.add (arg);

        if (hasInlineValue && (arg == "--float" || arg == "--quiet" || arg == "--json" || arg == "--list-presets"
                               || arg == "--list-params" || arg == "--help" || arg == "--version" || arg == "--demo" || arg == "--overwrite"
                               || arg == "--fail-on-clip" || arg == "--no-tags"))
            failUsage ((arg + " takes no value").toStdString());
    }

    if (options.help || options.version || options.listPresets || options.listParams)
        return options;

    if (scaleGiven && options.snapshotPath.isEmpty())
        failUsage ("--scale sizes the --snapshot picture; give --snapshot FILE.png as well");

    if (options.outDir.isNotEmpty())
    {
        if (options.demo)
            failUsage ("--demo renders the demo into one OUT; it does not go with --out-dir");

        if (paths.isEmpty())
            failUsage ("--out-dir renders a batch: give the input files before it, e.g. kdv-render *.wav --out-dir out");

        if (options.plotPath.isNotEmpty() || options.snapshotPath.isNotEmpty())
            failUsage ("--plot and --snapshot picture a single render; they do not go with --out-dir");

        if (paths.contains ("-"))
            failUsage ("- (standard input) is a single render's IN; it does not go with --out-dir");

        options.inputPaths = paths;
        options.output = outputFormatOf (options, true);
        return options;
    }

    if (options.jobs > 0)
        failUsage ("--jobs sets the parallel renders of a batch; it goes with IN... --out-dir DIR");

    if (paths.size() > 2)
        failUsage (("too many paths (" + paths.joinIntoString (" ") + "); give IN OUT, --demo OUT, "
                    "or IN... --out-dir DIR for many files").toStdString());

    if (options.demo)
    {
        if (! options.channels.empty())
            failUsage ("--channels picks channels of IN; the demo has its own two");

        if (paths.size() != 1)
            failUsage (paths.isEmpty() ? "--demo needs OUT, the file to render the demo into: kdv-render --demo OUT"
                                       : "--demo renders the demo into OUT; give one path, not IN OUT");
        options.outputPath = paths[0];
        options.output = outputFormatOf (options, false);
        return options;
    }

    // One path alone is never taken as OUT: that would render over a recording named by mistake.
    if (paths.size() == 1)
        failUsage (("one path (" + paths[0].quoted() + ") is not enough: give IN OUT to render a file, "
                    "or --demo OUT to render the built-in demo").toStdString());

    if (paths.size() == 2)
    {
        options.inputPath = paths[0];
        options.outputPath = paths[1];
        options.output = outputFormatOf (options, false);
        return options;
    }

    if (options.snapshotPath.isEmpty())
        failUsage ("nothing to do: give IN OUT, or --demo OUT to render the built-in demo; see --help");

    if (options.plotPath.isNotEmpty())
        failUsage ("--plot pictures a render; give IN OUT or --demo OUT as well");

    return options;
}

std::optional<LoudnessTarget> loudnessFinishOf (const Options& options)
{
    if (! options.loudnessLufs && ! options.truePeakDbtp)
        return std::nullopt;

    LoudnessTarget target;
    if (options.loudnessLufs)
        target.lufs = *options.loudnessLufs;
    target.ceilingDbtp = options.truePeakDbtp.value_or (-1.0);
    return target;
}

juce::String usageText()
{
    return
        "usage: kdv-render IN OUT [options]\n"
        "       kdv-render --demo OUT [options]\n"
        "       ... | kdv-render - OUT [options]           IN - reads standard input\n"
        "       kdv-render IN - --format F [options] | ...  OUT - writes standard output (messages on stderr)\n"
        "       kdv-render IN... --out-dir DIR [--jobs N] [options]\n"
        "       kdv-render --snapshot FILE.png [--scale S] [--preset NAME] [--set ID=VALUE ...]\n"
        "       kdv-render --list-presets | --list-params | --version\n"
        "\n"
        "Renders IN (WAV, AIFF, FLAC, MP3, Ogg Vorbis, Opus, W64, RF64 or CAF; mono or stereo)\n"
        "through KDV Compressor into OUT (.wav, .flac, .aif, .mp3, .ogg or .opus, by its name),\n"
        "aligned sample for sample with IN and of the same length. --demo renders a built-in\n"
        "30 s demo mix instead. With --out-dir, renders every IN into DIR/<IN's name>.wav (or --format),\n"
        "N files at a time (default: one per core), and ends with a table of the results.\n"
        "No existing file is replaced without --overwrite, and IN is never written.\n"
        "A 24-bit output clips samples beyond full scale: each such file gets a warning on\n"
        "stderr and its count in the summary, table and JSON.\n"
        "\n"
        "  --preset NAME      factory preset to start from (exact name; see --list-presets)\n"
        "  --set ID=VALUE     set a parameter by ID or name, in its own units, after the preset:\n"
        "                     threshold=-20  \"ratio=4:1\"  attack=5ms  colour=Tape  auto=off\n"
        "  --block N          processing block size in samples (default 512)\n"
        "  --demo             render the built-in demo mix into OUT\n"
        "  --overwrite, -y    replace outputs (OUT, DIR's files, pictures) that already exist\n"
        "  --float            write 32-bit float WAV (default 24-bit), which keeps peaks above full scale\n"
        "  --bits 16|24       sample size of a WAV, FLAC or AIFF output (default 24)\n"
        "  --bitrate KBPS     an MP3 output's constant bit rate (default 192)\n"
        "  --format NAME      a batch's output format, or that of OUT - (standard output):\n"
        "                     wav, flac, aiff, mp3, ogg or opus (default wav)\n"
        "  --channels A[,B]   render channel A (mono) or channels A and B (stereo) of IN, counting from 1,\n"
        "                     e.g. 3,4 of a field recorder's 4-track file\n"
        "  --tag KEY=VALUE    set a tag of each output, e.g. title=\"Episode 12\" (repeatable; an empty VALUE\n"
        "                     removes it); the input's tags are copied where both formats hold them\n"
        "  --no-tags          copy none of the input's tags (a --tag is still written)\n"
        "  --fail-on-clip     exit with status 3 when an output clipped (it is still written)\n"
        "  --loudness LUFS    bring each output to this integrated loudness (EBU R128) by one gain,\n"
        "                     under the --true-peak ceiling, e.g. -16 for a podcast, -23 for broadcast\n"
        "  --true-peak DBTP   true-peak ceiling held by a look-ahead limiter (default -1 with --loudness;\n"
        "                     alone, it holds the ceiling without changing the loudness)\n"
        "  --plot FILE.png    draw input level, output level and gain reduction over time\n"
        "  --snapshot FILE.png  picture of the editor with these settings\n"
        "  --scale S          pixel scale of the --snapshot picture, e.g. 2 for 1800 x 940 (default 1)\n"
        "  --out-dir DIR      render a batch: each IN into DIR/<IN's name>.wav (or --format's extension)\n"
        "  --jobs N           files rendered at once in a batch (default: the number of cores)\n"
        "  --json             one JSON object per file on stdout (JSON Lines) instead of the summary\n"
        "  --quiet, -q        no summary and no progress bar (warnings and errors still show)\n"
        "  --list-presets     the factory presets by category\n"
        "  --list-params      the parameters: ID, name, range, default\n"
        "  --version          kdv-render's version, its commit and its codec libraries' versions\n"
        "  --help, -h         this text\n"
        "\n"
        "Exit status: 0 done; 1 a file failed; 2 the command cannot run as given (bad arguments,\n"
        "an output that exists), nothing written; 3 an output clipped, with --fail-on-clip;\n"
        "4 an output stays over its --true-peak ceiling (it is still written); 130 interrupted.\n";
}

} // namespace render
