/*
 * Looks up the output names on disk before a render starts and turns a conflict into a usage
 * error. Two lookups do the work: one sees whatever holds the name, the other only a regular file,
 * reached through links.
 */
#include "app/ExistingOutputs.h"

#include "errors/RenderError.h"

#include <sys/stat.h>

namespace render
{
namespace
{
    bool somethingAt (const juce::File& f)
    {
        // lstat does not follow links, so a dangling link counts as something there; stat would
        // fail on it.
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
    }
}

void refuseExistingOutputs (const std::vector<PlannedOutput>& outputs, bool overwrite)
{
    if (overwrite)
        return;

    std::vector<const PlannedOutput*> existing;
    for (const auto& o : outputs)
        if (somethingAt (o.file))
            existing.push_back (&o);

    if (existing.empty())
        return;

    const auto first = existing.front()->shownAs.quoted().toStdString();
    const auto others = existing.size() - 1;

    if (others == 0)
        failUsage (first + " already exists; add --overwrite (or -y) to replace it");

    failUsage (first + " and " + std::to_string (others) + (others == 1 ? " other output" : " other outputs")
               + " already exist; add --overwrite (or -y) to replace them");
}

bool finishedOutputExists (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

void refuseNonFileOutputs (const std::vector<PlannedOutput>& outputs)
{
    // A directory or a dangling link passes the first test and fails the second; a free name
    // already fails the first.
    for (const auto& o : outputs)
        if (somethingAt (o.file) && ! finishedOutputExists (o.file))
            failUsage (o.shownAs.quoted().toStdString() + " exists and is not a file, so --skip-existing cannot leave it as the output; "
                       "move it away");
}

} // namespace render
