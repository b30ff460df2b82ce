#pragma once

// Running the independent tools the render tests judge files with (ffmpeg, ffprobe, sox).

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kdvtest
{
inline bool ffmpegInstalled()
{
    return std::system ("ffmpeg -version >/dev/null 2>&1") == 0 && std::system ("ffprobe -version >/dev/null 2>&1") == 0;
}

/** Runs a command line and returns its stdout. */
inline juce::String commandOutput (const juce::String& commandLine)
{
    std::string out; // decoded once whole: a read may end inside a character
    if (auto* pipe = ::popen (commandLine.toRawUTF8(), "r"))
    {
        char buffer[4096];
        for (size_t n; (n = std::fread (buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append (buffer, n);
        ::pclose (pipe);
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
} // namespace kdvtest
