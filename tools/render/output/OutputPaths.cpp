/*
 * Resolves the paths a user typed and refuses outputs that would overwrite the input or could not
 * be created. The two check functions rest on sameFile, which compares paths first and then device
 * and inode, and both end by making sure that the parent folder exists. They only look at the file
 * system and change nothing, and each refusal is thrown as a usage error, so returning normally
 * means that the path passed.
 */
#include "output/OutputPaths.h"

#include "output/OutputFormat.h"

#include "errors/RenderError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace render
{
namespace
{
    std::string quotedPath (const juce::String& s) { return ("\"" + s + "\"").toStdString(); }
}

juce::String stringOfBytes (const char* bytes)
{
    // Needs a non-null, terminated string, as its length comes from strlen. Giving both ends makes
    // JUCE copy the bytes between them.
    return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + std::strlen (bytes)));
}

juce::File resolvePath (const juce::String& path)
{
    // JUCE folds "up/.." away as text; the system goes into up first, which may be a link
    // elsewhere. Everything up to the last ".." is resolved as the system does; what follows
    // has no "..", and is joined as it reads.
    const auto text = path.toStdString();
    size_t end = std::string::npos;
    // Only a ".." that is a whole path component counts, so "a..b" and "..c" are passed over. In
    // "up/../x.wav" the match is at 3 and end becomes 5, just past the dots.
    for (size_t at = text.find (".."); at != std::string::npos; at = text.find ("..", at + 1))
        if ((at == 0 || text[at - 1] == '/') && (at + 2 == text.size() || text[at + 2] == '/'))
            end = at + 2;

    if (end == std::string::npos)
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);

    // realpath follows links and needs this part of the path to exist. It allocates its result,
    // which is freed below once base holds a copy.
    char* real = ::realpath (text.substr (0, end).c_str(), nullptr);
    if (real == nullptr)
        failUsage ("cannot resolve \"" + text + "\": " + std::strerror (errno) + " (at \"" + text.substr (0, end) + "\")");

    const auto base = juce::File (stringOfBytes (real));
    std::free (real);
    const auto rest = text.substr (end);
    // "up/../x.wav" leaves "/x.wav", which is joined to base as "x.wav". A path that ends at its
    // last ".." is base itself.
    return rest.find_first_not_of ('/') == std::string::npos ? base : base.getChildFile (stringOfBytes (rest.c_str() + 1));
}

void checkFolderExists (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    struct stat info {};
    // Zero means a usable folder. A parent that exists but is a plain file has no errno of its
    // own, so it is given ENOTDIR.
    const auto error = ::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 ? errno : S_ISDIR (info.st_mode) ? 0 : ENOTDIR;

    if (error != 0)
        failUsage ("cannot write \"" + file.getFullPathName().toStdString() + "\": its folder \"" + folder.getFullPathName().toStdString()
                   + "\" does not exist (" + std::strerror (error) + "); kdv-render creates only --out-dir");
}

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    // stat follows symbolic links, so a link has the identity of the file it leads to.
    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return std::nullopt;

    return FileIdentity { (std::uint64_t) st.st_dev, (std::uint64_t) st.st_ino };
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    // Comparing paths comes first because it also works for files that do not exist yet, which
    // have no identity.
    if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
        return true;

    const auto ia = identityOf (a);
    // The has_value test matters: two missing files both give nullopt, and these compare equal, so
    // different new names would count as one file.
    return ia.has_value() && ia == identityOf (b);
}

void checkOutputPath (const juce::File& output, const juce::File& input)
{
    const auto path = quotedPath (output.getFullPathName());

    // A default File means that there is no input to compare with. The same convention holds for
    // the input and output in checkPicturePath.
    if (input != juce::File() && sameFile (output, input))
        failUsage ("output " + path + " is the input file; choose another OUT");

    if (output.isDirectory())
        failUsage ("output " + path + " is a directory; give a file name ending in " + outputExtensionsText().toStdString());

    if (OutputFormat::Container container; ! containerForName (output.getFileName(), container))
        failUsage ("output " + path + " must end in " + outputExtensionsText().toStdString() + ": the name sets the format");

    checkFolderExists (output);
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

    checkFolderExists (picture);
}

} // namespace render
