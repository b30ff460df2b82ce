/*
 * Turns the argument list into an Options value or a usage error. parseCommandLine first walks the
 * arguments once, handing each value to a small parser that checks its form and range, and then
 * checks how the options go together, which depends on the kind of run: listing, batch, demo,
 * single file or picture alone. The output formats are worked out last, since they need the paths
 * and several options at once. loudnessFinishOf later turns the two level options into one target,
 * and usageText holds the help that has to agree with all of this.
 */
#include "app/CommandLine.h"

#include "app/NearMatch.h"
#include "errors/RenderError.h"
#include "TypedValues.h"

#include <algorithm>

#include <cmath>

namespace render
{
namespace
{
    // Used only to suggest a near match for a mistyped option; what is accepted is decided by the
    // comparisons in parseCommandLine. A new option has to be added in both places, and one
    // without a value also in the "takes no value" check there. The short forms -y, -q and -h are
    // not listed.
    const juce::StringArray& optionNames()
    {
        static const juce::StringArray names { "--preset", "--set", "--block", "--float", "--quiet", "--plot",
                                               "--snapshot", "--scale", "--out-dir", "--jobs", "--json",
                                               "--demo", "--overwrite", "--skip-existing", "--fail-on-clip", "--loudness", "--true-peak",
                                               "--bits", "--bitrate", "--rate", "--format", "--channels", "--mono", "--tag", "--no-tags",
                                               "--list-presets", "--list-params", "--help", "--version" };
        return names;
    }

    int parseBlockSize (const juce::String& text)
    {
        const auto t = text.trim();

        // The order of the tests matters: digits only, then at most 6 of them, so getIntValue sees
        // no sign and cannot overflow. The length counts leading zeros too, so "0000512" is
        // refused although its value is in range.
        if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 6 || t.getIntValue() < 1 || t.getIntValue() > 65536)
            failUsage (("--block: " + t.quoted() + " is not a block size; give a whole number of samples from 1 to 65536").toStdString());

        return t.getIntValue();
    }

    // Never returns less than 1, which leaves 0 in options.jobs to mean that --jobs was not given.
    int parseJobs (const juce::String& text)
    {
        const auto t = text.trim();

        if (t.isEmpty() || ! t.containsOnly ("0123456789") || t.length() > 3 || t.getIntValue() < 1 || t.getIntValue() > 256)
            failUsage (("--jobs: " + t.quoted() + " is not a number of jobs; give a whole number from 1 to 256").toStdString());

        return t.getIntValue();
    }

    // A level within [lowest, highest], its unit optional ("-16", "-16 LUFS", "−16LUFS"), or a
    // usage error naming the option and what it wants. Read as --set reads numbers.
    double parseDecibels (const juce::String& option, const juce::String& text, double lowest, double highest, const char* unit)
    {
        const auto t = text.trim();
        const auto value = cp::readLevel (t, unit);

        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // too. Both ends are allowed: with --true-peak, -20 and 0 pass and 0.5 does not.
        if (! value.has_value() || ! (*value >= lowest && *value <= highest))
            failUsage ((option + ": " + t.quoted() + " is not a level; give " + unit + " from " + juce::String (lowest, 0)
                        + " to " + juce::String (highest, 0) + ", e.g. " + (option == "--loudness" ? "-16" : "-1")).toStdString());

        return *value + 0.0; // "-0" is 0
    }

    // Compares text, not numbers, so only the plain spelling of a choice matches: "16" passes for
    // --bits, "016" and "16.0" do not.
    int parseChoice (const juce::String& option, const juce::String& text, std::initializer_list<int> choices, const char* wanted)
    {
        const auto t = text.trim();
        for (const auto c : choices)
            if (t == juce::String (c))
                return c;

        // No return follows, so this function relies on failUsage not coming back.
        failUsage ((option + ": " + t.quoted() + " is not one of its values; give " + wanted).toStdString());
    }

    // A sample rate in Hz, whole ("44100") or in kHz as sox takes it ("44.1k").
    int parseRate (const juce::String& text)
    {
        const auto t = text.trim();
        const bool kilo = t.endsWithIgnoreCase ("k");
        // The k is taken off before the checks below, so it counts neither as a character nor
        // towards the length.
        const auto number = kilo ? t.dropLastCharacters (1) : t;
        const auto value = number.getDoubleValue() * (kilo ? 1000.0 : 1.0);

        // A decimal point is allowed only with the k: "44.1k" gives 44.1 x 1000 = 44100, while
        // "44.1" alone is refused. The result must still be whole, so "44.1005k", which is 44100.5
        // Hz, fails the comparison with floor. The character test also shuts out signs and
        // exponents.
        if (number.isEmpty() || ! number.containsOnly (kilo ? "0123456789." : "0123456789") || number.length() > 7
            || value != std::floor (value) || value < lowestRate || value > highestRate)
            failUsage (("--rate: " + t.quoted() + " is not a sample rate; give whole Hz from " + juce::String (lowestRate) + " to "
                        + juce::String (highestRate) + ", e.g. 44100, 48000 or 44.1k").toStdString());

        return (int) value;
    }

    // Shared by the batch and standard output paths so that both give the same message. The list
    // of extensions comes without its dots, because --format takes bare names.
    juce::String unknownFormat (const juce::String& name)
    {
        return "--format: " + name.quoted() + " is not a format kdv-render writes; give one of "
             + outputExtensionsText().removeCharacters (".");
    }

    // The output format: a single OUT's from its extension (a name without a known one is
    // refused with its path, later), standard output's from --format.
    OutputFormat outputFormatOf (const Options& options)
    {
        // Starts as WAV, so there is a defined container even when the name gives none.
        auto container = OutputFormat::Container::wav;
        const bool toStdout = options.outputPath == "-";

        if (toStdout && options.formatNames.size() > 1)
            failUsage ("--format names one format for OUT - (standard output); several go with a batch (IN... --out-dir DIR)");

        // StringArray returns an empty string for an index out of range, so name is empty when
        // --format was not given. That is why this line needs no size check, and why the message
        // below has a case for an empty name.
        const auto name = options.formatNames[0];
        // containerForName works on file names, so the bare format name gets a dot in front:
        // "flac" is looked up as ".flac".
        if (toStdout && ! containerForName ("." + name, container))
            failUsage (name.isEmpty() ? "OUT - (standard output) has no name to set its format; give --format, e.g. --format wav"
                                      : unknownFormat (name).toStdString());

        // Reached only by single renders and the demo, since a batch goes through batchFormatsOf;
        // a named OUT together with --format is refused even when the two agree.
        if (! toStdout && name.isNotEmpty())
            failUsage ("--format sets a batch's output format, or standard output's (OUT -); a named OUT's format is its extension");

        if (! toStdout)
            containerForName (options.outputPath, container);

        return makeOutputFormat (container, options.bits, options.floatOutput, options.bitrateKbps, options.rate);
    }

    // A batch's formats, WAV when none is given. With several, --bits, --float and --bitrate
    // go to the formats that hold them, and are refused only when none does.
    std::vector<OutputFormat> batchFormatsOf (const Options& options)
    {
        // Kept in the order given, because the first one also becomes options.output.
        std::vector<OutputFormat::Container> containers;
        for (const auto& name : options.formatNames)
        {
            auto container = OutputFormat::Container::wav;
            if (! containerForName ("." + name, container))
                failUsage (unknownFormat (name).toStdString());
            // Containers are compared, not the names as typed, so two spellings of one container
            // count as a repeat. The bare format made here serves only to get a name for the
            // message.
            for (const auto earlier : containers)
                if (earlier == container)
                    failUsage (("--format names " + makeOutputFormat (container, 0, false, 0).name() + " twice; each format is written once").toStdString());
            containers.push_back (container);
        }

        if (containers.empty())
            containers.push_back (OutputFormat::Container::wav);

        // A single format gets every option as given, with no filtering, so an option that does
        // not suit it reaches makeOutputFormat instead of being dropped.
        if (containers.size() == 1)
            return { makeOutputFormat (containers[0], options.bits, options.floatOutput, options.bitrateKbps, options.rate) };

        // Decides which formats --bits goes to: the ones that are not lossy.
        const auto lossy = [] (OutputFormat::Container c) { return c == OutputFormat::Container::mp3 || c == OutputFormat::Container::ogg
                                                                   || c == OutputFormat::Container::opus; };
        const auto any = [&] (auto takes) { return std::any_of (containers.begin(), containers.end(), takes); };
        // The three checks refuse an option that would otherwise be dropped for every format below
        // without a word. A 0 in bits or bitrateKbps means the option was not given.
        if (options.bits != 0 && ! any ([&] (auto c) { return ! lossy (c); }))
            failUsage ("--bits sets a lossless file's samples; none of the --format formats is lossless");
        if (options.floatOutput && ! any ([] (auto c) { return c == OutputFormat::Container::wav; }))
            failUsage ("--float writes a float WAV; none of the --format formats is wav");
        if (options.bitrateKbps != 0 && ! any ([] (auto c) { return c == OutputFormat::Container::mp3; }))
            failUsage ("--bitrate sets an MP3's bit rate; none of the --format formats is mp3");

        std::vector<OutputFormat> formats;
        // Each format gets only the options it holds, with 0 or false for the rest. With --format
        // mp3,flac --bits 16 --bitrate 320, the MP3 gets no bits and 320 kb/s, the FLAC 16 bits
        // and no bit rate. The rate goes to all of them.
        for (const auto c : containers)
            formats.push_back (makeOutputFormat (c, lossy (c) ? 0 : options.bits,
                                                 c == OutputFormat::Container::wav && options.floatOutput,
                                                 c == OutputFormat::Container::mp3 ? options.bitrateKbps : 0, options.rate));
        return formats;
    }

    // "3,4" or "2": one or two 1-based channel numbers, returned 0-based.
    std::vector<int> parseChannels (const juce::String& text)
    {
        const auto t = text.trim();
        const auto parts = juce::StringArray::fromTokens (t, ",", "");
        std::vector<int> channels;

        // A part that is not a number of 1 or more is left out here instead of failing at once;
        // the count below then comes up short. The limit of 5 characters keeps getIntValue from
        // overflowing.
        for (const auto& p : parts)
            if (p.trim().containsOnly ("0123456789") && p.trim().isNotEmpty() && p.trim().length() <= 5 && p.trim().getIntValue() >= 1)
                channels.push_back (p.trim().getIntValue() - 1);

        // For "3,x" there are two parts but one channel, so the sizes differ and the text is
        // refused. Empty text has no parts and no channels, which would match, hence its own test.
        // The order is kept: "4,3" gives 3 and 2.
        if (t.isEmpty() || channels.size() != (size_t) parts.size() || channels.size() > 2)
            failUsage (("--channels: " + t.quoted() + " is not one or two channel numbers; give e.g. 3,4 (a pair) or 3 (mono), counting from 1").toStdString());

        return channels;
    }

    // "title=Episode 12": KEY (a tag's name, any case) and VALUE, which may be empty.
    std::pair<std::string, std::string> parseTag (const juce::String& text)
    {
        // Split at the first "=", so a value may hold more of them: "title=a=b" gives the key
        // title and the value a=b. Only the key is trimmed; spaces in the value are kept.
        const auto key = text.upToFirstOccurrenceOf ("=", false, false).trim().toStdString();

        // Without an "=", upToFirstOccurrenceOf returns the whole text, so "title" alone would
        // pass for a key; the test for the character catches that. tagKeyOf only judges the key
        // here, and the key is returned as typed.
        if (! text.containsChar ('=') || tagKeyOf (key).empty())
            failUsage (("--tag: " + text.quoted() + " is not KEY=VALUE; give e.g. title=\"Episode 12\" or artist=Ana "
                        "(KEY in ASCII letters, digits, spaces or punctuation other than =)").toStdString());

        return { key, text.fromFirstOccurrenceOf ("=", false, false).toStdString() };
    }

    float parseScale (const juce::String& text)
    {
        const auto t = text.trim();
        const auto value = t.getFloatValue();

        // The allowed characters leave out signs and exponents. Text without a digit, such as ".",
        // reads as 0 and fails the range, as "0" does, since a scale must be above 0; 8 itself is
        // allowed.
        if (t.isEmpty() || ! t.containsOnly ("0123456789.") || ! (value > 0.0f && value <= 8.0f))
            failUsage (("--scale: " + t.quoted() + " is not a picture scale; give a number above 0 and at most 8, e.g. 2").toStdString());

        return value;
    }
}

// Works in two passes: the loop reads options in any order and gathers the paths, then the checks
// below judge the combination, when everything is known. An option given twice keeps its last
// value, except --set, --format and --tag, which add up.
Options parseCommandLine (const juce::StringArray& args)
{
    Options options;
    juce::StringArray paths;
    // Kept apart from the scale itself, because a --scale equal to the default could not be told
    // from none at all.
    bool scaleGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        juce::String inlineValue;
        bool hasInlineValue = false;

        // "--block=256" is read like "--block 256".
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            // The value has to be read before arg is cut down to the option's name. Only the first
            // "=" splits, so "--set=ratio=4:1" gives --set with the value "ratio=4:1".
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        // Gets the value of the current option, from after its "=" or from the next argument. A
        // branch must call it only once, as each call may use up an argument.
        const auto takeValue = [&]() -> juce::String
        {
            if (hasInlineValue)
                return inlineValue;

            if (i + 1 >= args.size())
                failUsage ((arg + " needs a value; see --help").toStdString());

            // Moves the loop's own index on, so the value is not read again as an option or a
            // path. It is taken whatever it looks like, which lets "--loudness -16" work although
            // the value starts with a dash.
            return args[++i];
        };

        // By now arg is the name alone, so both spellings of an option meet the same comparison. A
        // lone "-" falls through to the paths, as it stands for standard input or output; anything
        // longer that starts with a dash and matches nothing is an unknown option.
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
        else if (arg == "--rate")              options.rate = parseRate (takeValue());
        else if (arg == "--format")            options.formatNames.addTokens (takeValue(), ",", "");
        else if (arg == "--channels")          options.channels = parseChannels (takeValue());
        else if (arg == "--mono")              options.mono = true;
        else if (arg == "--tag")               options.tags.set.push_back (parseTag (takeValue()));
        else if (arg == "--no-tags")           options.tags.keepInput = false;
        else if (arg == "--demo")              options.demo = true;
        else if (arg == "--overwrite" || arg == "-y") options.overwrite = true;
        else if (arg == "--skip-existing")     options.skipExisting = true;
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

        // An option without a value never calls takeValue, so an inline one would otherwise be
        // ignored: "--quiet=no" would turn quiet on. The flag has been set by now, but the error
        // discards the options. Short forms need no entry, because only arguments starting with
        // "--" are split.
        if (hasInlineValue && (arg == "--float" || arg == "--quiet" || arg == "--json" || arg == "--list-presets"
                               || arg == "--list-params" || arg == "--help" || arg == "--version" || arg == "--demo" || arg == "--overwrite"
                               || arg == "--skip-existing" || arg == "--fail-on-clip" || arg == "--no-tags" || arg == "--mono"))
            failUsage ((arg + " takes no value").toStdString());
    }

    // Leaves before the combination checks, so paths or options that would clash do not stop a
    // listing. Values were already checked in the loop, so "--help --block 0" is still refused.
    if (options.help || options.version || options.listPresets || options.listParams)
        return options;

    if (options.skipExisting && options.overwrite)
        failUsage ("--skip-existing leaves outputs that exist alone, --overwrite replaces them; give one of them");

    // Channels are stored from 0, so 1 is added back for the message: "--channels 3" is stored as
    // 2 and shown as 3. With --channels left out the list is empty, and --mono passes.
    if (options.mono && options.channels.size() == 1)
        failUsage ("--mono mixes two channels into one, but --channels " + std::to_string (options.channels[0] + 1)
                   + " picks one already; give a pair to mix (--channels 3,4 --mono) or leave out --mono");

    // Lets a quoted "mp3, flac" work. The trimming must come before the next check, so that a name
    // of spaces alone counts as empty.
    for (auto& name : options.formatNames)
        name = name.trim();
    if (options.formatNames.contains (""))
        failUsage ("--format: an empty format name; give e.g. --format mp3,flac");

    if (scaleGiven && options.snapshotPath.isEmpty())
        failUsage ("--scale sizes the --snapshot picture; give --snapshot FILE.png as well");

    // In a batch every path is an input, so this branch comes before the limits on the number of
    // paths and always ends in a return or an error.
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
        options.outputs = batchFormatsOf (options);
        // front() needs at least one format, which batchFormatsOf ensures by falling back to WAV.
        // renderBatch passes this one on in its file settings.
        options.output = options.outputs.front();
        return options;
    }

    // Only runs without --out-dir get this far.
    if (options.jobs > 0)
        failUsage ("--jobs sets the parallel renders of a batch; it goes with IN... --out-dir DIR");

    if (paths.size() > 2)
        failUsage (("too many paths (" + paths.joinIntoString (" ") + "); give IN OUT, --demo OUT, "
                    "or IN... --out-dir DIR for many files").toStdString());

    if (options.demo)
    {
        // The demo has no IN to pick from, so the option would have no effect.
        if (! options.channels.empty())
            failUsage ("--channels picks channels of IN; the demo has its own two");

        if (paths.size() != 1)
            failUsage (paths.isEmpty() ? "--demo needs OUT, the file to render the demo into: kdv-render --demo OUT"
                                       : "--demo renders the demo into OUT; give one path, not IN OUT");
        // outputFormatOf reads outputPath, both for its extension and to see whether it is "-", so
        // the path has to be set before the call. The same holds for IN OUT below.
        options.outputPath = paths[0];
        options.output = outputFormatOf (options);
        return options;
    }

    // One path alone is never taken as OUT: that would render over a recording named by mistake.
    if (paths.size() == 1)
        failUsage (("one path (" + paths[0].quoted() + ") is not enough: give IN OUT to render a file, "
                    "or --demo OUT to render the built-in demo").toStdString());

    // More than two paths and exactly one have been refused above, so past this block there are
    // none.
    if (paths.size() == 2)
    {
        options.inputPath = paths[0];
        options.outputPath = paths[1];
        options.output = outputFormatOf (options);
        return options;
    }

    if (options.snapshotPath.isEmpty())
        failUsage ("nothing to do: give IN OUT, or --demo OUT to render the built-in demo; see --help");

    // Without a path only --snapshot can be served, and there is no audio to plot.
    if (options.plotPath.isNotEmpty())
        failUsage ("--plot pictures a render; give IN OUT or --demo OUT as well");

    // outputPath is still empty, which is how runCommand knows to write the picture alone.
    return options;
}

// An empty result means no loudness stage was asked for, so callers have to test it before use.
// With --loudness -16 the target is -16 LUFS under a ceiling of -1 dBTP. With --true-peak -2
// alone, lufs stays as LoudnessTarget sets it and the ceiling is -2.
std::optional<LoudnessTarget> loudnessFinishOf (const Options& options)
{
    if (! options.loudnessLufs && ! options.truePeakDbtp)
        return std::nullopt;

    LoudnessTarget target;
    if (options.loudnessLufs)
        target.lufs = *options.loudnessLufs;
    // The fallback of -1 can apply only when --loudness was given, since with neither option the
    // function has already returned.
    target.ceilingDbtp = options.truePeakDbtp.value_or (-1.0);
    return target;
}

// Plain text printed as it stands, ending in a line break. Its numbers are typed in, not taken
// from the code: the range of --rate, for one, does not follow lowestRate and highestRate. A
// change to an option, a limit, a default or an exit status has to be made here as well.
juce::String usageText()
{
    return
        "usage: kdv-render IN OUT [options]\n"
        "       kdv-render --demo OUT [options]\n"
        "       ... | kdv-render - OUT [options]           IN - reads standard input\n"
        "       kdv-render IN - --format F [options] | ...  OUT - writes standard output (messages on stderr)\n"
        "       kdv-render IN... --out-dir DIR [--jobs N] [options]\n"
        "       kdv-render --snapshot FILE.png [--scale S] [--preset NAME] [--set ID=VALUE ...]\n"
        "       kdv-render --list-presets | --list-params [--preset NAME] [--json] | --version\n"
        "\n"
        "Renders IN (WAV, AIFF, FLAC, MP3, Ogg Vorbis, Opus, W64, RF64 or CAF, or the audio of\n"
        "what libavformat reads: M4A/AAC, ALAC, MP4, MOV, MKV, WebM; mono or stereo)\n"
        "through KDV Compressor into OUT (.wav, .flac, .aif, .mp3, .ogg or .opus, by its name),\n"
        "aligned sample for sample with IN and of the same length (resampled: of the same duration).\n"
        "--demo renders a built-in 30 s demo mix instead. With --out-dir, renders every IN into\n"
        "DIR/<IN's name>.wav (or --format), N files at a time (default: one per core), and ends\n"
        "with a table of the results.\n"
        "No existing file is replaced without --overwrite, and IN is never written.\n"
        "A 24-bit output clips samples beyond full scale: each such file gets a warning on\n"
        "stderr and its count in the summary, table and JSON.\n"
        "\n"
        "  --preset NAME      factory preset to start from (exact name; see --list-presets)\n"
        "  --set ID=VALUE     set a parameter by ID or name, in its own units, after the preset:\n"
        "                     threshold=-20  \"ratio=4:1\"  attack=5ms  colour=Tape  auto=off  mix=50 (percent)\n"
        "  --block N          processing block size in samples (default 512)\n"
        "  --demo             render the built-in demo mix into OUT\n"
        "  --overwrite, -y    replace outputs (OUT, DIR's files, pictures) that already exist\n"
        "  --skip-existing    leave outputs that already exist alone and render only the others\n"
        "                     (to go on with a batch that was interrupted); not with --overwrite\n"
        "  --float            write 32-bit float WAV (default 24-bit), which keeps peaks above full scale\n"
        "  --bits 16|24       sample size of a WAV, FLAC or AIFF output (default 24)\n"
        "  --bitrate KBPS     an MP3 output's constant bit rate (default 192)\n"
        "  --rate HZ          resample the output to this rate (8000 to 384000, e.g. 44100 or 44.1k) with\n"
        "                     libsoxr, after the compressor, before --loudness; without it, a format that\n"
        "                     cannot hold IN's rate (MP3, Opus) gets the next it holds above (or its\n"
        "                     highest: 48000 for MP3), with a note\n"
        "  --format NAME      a batch's output format, or that of OUT - (standard output):\n"
        "                     wav, flac, aiff, mp3, ogg or opus (default wav); a batch takes several,\n"
        "                     --format mp3,flac (or repeated), each input rendered to each\n"
        "  --channels A[,B]   render channel A (mono) or channels A and B (stereo) of IN, counting from 1,\n"
        "                     e.g. 3,4 of a field recorder's 4-track file; in a batch, a mono or stereo\n"
        "                     file without those channels is rendered whole\n"
        "  --mono             mix a stereo IN (or the pair --channels picks) to one channel, (L+R)/2,\n"
        "                     before the compressor; the output is mono\n"
        "  --tag KEY=VALUE    set a tag of each output, e.g. title=\"Episode 12\" (repeatable; an empty VALUE\n"
        "                     removes it); the input's tags are copied where both formats hold them\n"
        "  --no-tags          copy none of the input's tags (a --tag is still written)\n"
        "  --fail-on-clip     exit with status 3 when an output clipped (it is still written)\n"
        "  --loudness LUFS    bring each output to this integrated loudness (EBU R128) by one gain,\n"
        "                     under the --true-peak ceiling, e.g. -16 (or -16LUFS) for a podcast, -23 for broadcast\n"
        "  --true-peak DBTP   true-peak ceiling held by a look-ahead limiter (default -1 with --loudness;\n"
        "                     alone, it holds the ceiling without changing the loudness)\n"
        "  --plot FILE.png    draw input level, output level and gain reduction over time\n"
        "  --snapshot FILE.png  picture of the editor with these settings\n"
        "  --scale S          pixel scale of the --snapshot picture, e.g. 2 for 1800 x 940 (default 1)\n"
        "  --out-dir DIR      render a batch: each IN into DIR/<IN's name>.wav (or --format's extension)\n"
        "  --jobs N           files rendered at once in a batch (default: the number of cores)\n"
        "  --json             one JSON object per file on stdout (JSON Lines) instead of the summary:\n"
        "                     figures, the file written (format, rate, channels, length, bit rate)\n"
        "                     and the settings used; with a list, the list as JSON Lines\n"
        "  --quiet, -q        no summary and no progress bar (warnings and errors still show)\n"
        "  --list-presets     the factory presets by category\n"
        "  --list-params      the parameters: ID, name, range, default; with --preset NAME (and --set),\n"
        "                     that preset's values too\n"
        "  --version          kdv-render's version, its commit and its codec libraries' versions\n"
        "  --help, -h         this text\n"
        "\n"
        "Exit status: 0 done; 1 a file failed; 2 the command cannot run as given (bad arguments,\n"
        "an output that exists), nothing written; 3 an output clipped, with --fail-on-clip;\n"
        "4 an output stays over its --true-peak ceiling (it is still written); 130 interrupted\n"
        "(a batch still prints its table: each file done, skipped, failed, interrupted or not started).\n";
}

} // namespace render
