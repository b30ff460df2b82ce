#include "batch/BatchPlan.h"

#include "errors/RenderError.h"

#include <map>
#include <set>
#include <sys/stat.h>

namespace render
{
namespace
{
    juce::File resolve (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Device and inode: the same file under any spelling of its path, links included.
    bool identityOf (const juce::File& f, std::pair<dev_t, ino_t>& id)
    {
        struct stat st {};
        if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0)
            return false;
        id = { st.st_dev, st.st_ino };
        return true;
    }
}

std::vector<BatchItem> planBatch (const juce::StringArray& inputPaths, const juce::String& outDir)
{
    const auto dir = resolve (outDir);

    if (dir.existsAsFile())
        failUsage ("--out-dir \"" + outDir.toStdString() + "\" is a file, not a directory");

    std::vector<BatchItem> items;
    std::map<juce::String, juce::String> inputByOutputName;
    std::set<std::pair<dev_t, ino_t>> inputs;

    for (const auto& path : inputPaths)
    {
        BatchItem item;
        item.inputPath = path;
        item.input = resolve (path);
        const auto name = item.input.getFileNameWithoutExtension() + ".wav";
        item.output = dir.getChildFile (name);
        item.outputName = outDir.trimCharactersAtEnd ("/") + "/" + name;

        const auto [earlier, isNew] = inputByOutputName.emplace (name, path);
        if (! isNew)
            failUsage (("\"" + earlier->second + "\" and \"" + path + "\" would both be rendered to \"" + item.outputName
                        + "\"; rename one, or render them into different directories").toStdString());

        std::pair<dev_t, ino_t> id;
        if (identityOf (item.input, id))
            inputs.insert (id);

        items.push_back (item);
    }

    for (const auto& item : items)
    {
        std::pair<dev_t, ino_t> id;
        if (identityOf (item.output, id) && inputs.count (id) > 0)
            failUsage (("\"" + item.outputName + "\" is one of the inputs; rendering would overwrite it. "
                        "Choose another --out-dir").toStdString());
    }

    return items;
}

} // namespace render
