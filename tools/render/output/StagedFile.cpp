#include "output/StagedFile.h"

#include "errors/RenderError.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace render
{

StagedFile::StagedFile (const juce::File& target) : finalFile (target)
{
    static std::atomic<int> counter { 0 };

    const auto dir = target.getParentDirectory();

    // Jobs of a batch create the same directory at the same time; losing that race is fine.
    if (! dir.isDirectory() && ! dir.createDirectory() && ! dir.isDirectory())
        failOutput ("cannot create the directory \"" + dir.getFullPathName().toStdString() + "\"");

    // Hidden, and named after the target so a leftover from a killed run is easy to place.
    temp = dir.getChildFile ("." + target.getFileName() + ".partial-" + juce::String ((int) ::getpid())
                             + "-" + juce::String (counter++));
    temp.deleteFile();
}

StagedFile::~StagedFile()
{
    if (! committed)
        temp.deleteFile();
}

void StagedFile::commit()
{
    if (std::rename (temp.getFullPathName().toRawUTF8(), finalFile.getFullPathName().toRawUTF8()) != 0)
        failOutput ("cannot write \"" + finalFile.getFullPathName().toStdString() + "\": " + std::strerror (errno));

    committed = true;
}

} // namespace render
