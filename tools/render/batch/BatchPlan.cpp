/*
 * Turns input paths and formats into a flat list in two passes: the first names each output and
 * refuses clashes while gathering the inputs' identities, the second holds every output against
 * that complete set.
 */
#include "batch/BatchPlan.h"

#include "errors/RenderError.h"
#include "output/OutputPaths.h"

#include <map>
#include <set>

namespace render
{
namespace
{
    /** The file's name without its extension, byte for byte: a name need not be UTF-8, and
        JUCE's character steps can go astray in one that is not. */
    juce::String stemOf (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        const auto name = path.substr (path.find_last_of ('/') + 1);
        // Only the last extension goes: "take.1.wav" gives "take.1". Without a dot, npos serves as
        // the length and keeps the whole name.
        return stringOfBytes (name.substr (0, name.find_last_of ('.')).c_str());
    }
}

std::vector<BatchItem> planBatch (const juce::StringArray& inputPaths, const juce::String& outDir, const std::vector<OutputFormat>& formats)
{
    const auto dir = resolvePath (outDir);

    if (dir.existsAsFile())
        failUsage ("--out-dir \"" + outDir.toStdString() + "\" is a file, not a directory");

    std::vector<BatchItem> items;
    std::map<juce::String, juce::String> inputByOutputName;
    std::set<FileIdentity> inputs;

    for (const auto& path : inputPaths)
    {
        for (const auto& format : formats)
        {
            BatchItem item;
            item.inputPath = path;
            item.input = resolvePath (path);
            item.format = format;
            const auto name = stemOf (item.input) + format.extension();
            item.output = dir.getChildFile (name);
            item.outputName = outDir.trimCharactersAtEnd ("/") + "/" + name;

            // emplace leaves an existing entry alone, so on a clash `earlier` still names the
            // first input: with WAV output, a/x.flac and b/x.wav both claim x.wav. The same input
            // given twice clashes too.
            const auto [earlier, isNew] = inputByOutputName.emplace (name, path);
            if (! isNew)
                failUsage (("\"" + earlier->second + "\" and \"" + path + "\" would both be rendered to \"" + item.outputName
                            + "\"; rename one, or render them into different directories").toStdString());

            items.push_back (item);
        }

        if (const auto id = identityOf (resolvePath (path)))
            inputs.insert (*id);
    }

    // Needs the full set, since an output may land on an input listed later. Identities are
    // compared, not path text; an output without one passes.
    for (const auto& item : items)
    {
        if (const auto id = identityOf (item.output); id && inputs.count (*id) > 0)
            failUsage (("\"" + item.outputName + "\" is one of the inputs; rendering would overwrite it. "
                        "Choose another --out-dir").toStdString());
    }

    return items;
}

} // namespace render
