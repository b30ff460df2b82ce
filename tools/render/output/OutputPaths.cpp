#include "output/OutputPaths.h"

#include "output/OutputFormat.h"

#include "errors/RenderError.h"

#include <sys/stat.h>

namespace render
{
namespace
{
    std::string quotedPath (const juce::String& s) { return ("\"" + s + "\"").toStdString(); }
}

juce::File resolvePath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return std::nullopt;

    return FileIdentity { (std::uint64_t) st.st_dev, (std::uint64_t) st.st_ino };
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
        return true;

    const auto ia = identityOf (a);
    return ia.has_value() && ia == identityOf (b);
}

void checkOutputPath (const juce::File& output, const juce::File& input)
{
    const auto path = quotedPath (output.getFullPathName());

    if (input != juce::File() && sameFile (output, input))
        failUsage ("output " + path + " is the input file; choose another OUT");

    if (output.isDirectory())
        failUsage ("output " + path + " is a directory; give a file name ending in " + outputExtensionsText().toStdString());

    if (OutputFormat::Container container; ! containerForName (output.getFileName(), container))
        failUsage ("output " + path + " must end in " + outputExtensionsText().toStdString() + ": the name sets the format");
}

void checkPicturePath (const juce::String& option, const juce::File& picture, const juce::File& input, const juce::File& output)
{
    const auto path = quotedPath (picture.getFullPathName());

    if (input != juce::File() && sameFile (picture, input))
        failUsage (option.toStdString() + " " + path + " is the input file; choose another name");

    if (output != juce::File() && (picture == output || sameFile (picture, output)))
        failUsage (option.toStdString() + " " + path + " is the audio output; choose another name");

    if (picture.isDirectory() || ! picture.hasFileExtension ("png"))
        failUsage (option.toStdString() + " " + path + " must be a file name ending in .png");
}

} // namespace render
