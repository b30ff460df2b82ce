/*
 * Builds the text line by line, from build-time macros and from the versions that the codec and
 * resampling code hand back.
 */
#include "app/VersionText.h"

#include "engine/RateConverter.h"
#include "input/CodecLibraries.h"
#include "KdvGitCommit.h"

namespace render
{

juce::String versionText()
{
    juce::String text;
    text << "kdv-render " << KDV_VERSION << "\n";

    // A build with an empty commit string leaves the line out instead of printing a bare "commit".
    if (juce::String (KDV_GIT_COMMIT).isNotEmpty())
        text << "commit " << KDV_GIT_COMMIT << "\n";

    text << "KDV Compressor " << KDV_VERSION << ", built on JUCE " << JUCE_MAJOR_VERSION << "."
         << JUCE_MINOR_VERSION << "." << JUCE_BUILDNUMBER << "\n";

    for (const auto& [library, version] : codecLibraryVersions())
        text << library << ": " << version << "\n";

    text << "libsoxr (resampling): " << RateConverter::libraryVersion() << "\n";

    return text;
}

} // namespace render
