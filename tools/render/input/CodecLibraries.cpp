#include "input/CodecLibraries.h"

#include <FLAC/format.h>
#include <sndfile.h>
#include <taglib/taglib.h>

#include <string>

#include "input/FfmpegLibraries.h"

// The codecs libsndfile encodes and decodes with are its own dependencies, loaded with it.
// Their version functions are looked up weakly, so a libsndfile built without one of them
// still runs; a missing one is reported as such.
extern "C"
{
const char* get_lame_version() __attribute__ ((weak));
const char* vorbis_version_string() __attribute__ ((weak));
const char* opus_get_version_string() __attribute__ ((weak));
}

namespace render
{
namespace
{
    // FFmpeg's libraries give their versions as one number, major << 16 | minor << 8 | micro.
    std::string ffmpegVersion (unsigned int v)
    {
        return std::to_string (v >> 16) + "." + std::to_string ((v >> 8) & 0xff) + "." + std::to_string (v & 0xff);
    }
}

std::vector<std::pair<std::string, std::string>> codecLibraryVersions()
{
    const auto orUnknown = [] (const char* (*version)()) -> std::string
    {
        const char* text = version != nullptr ? version() : nullptr;
        return text != nullptr ? text : "not reported";
    };

    // FFmpeg's libraries are loaded here, as for a file that needs them.
    std::string whyNot;
    const auto* ff = tryFfmpeg (whyNot);
    const auto ffmpegReport = [&] (unsigned int (*FfmpegCalls::*call)()) -> std::string
    {
        return ff != nullptr ? ffmpegVersion ((ff->*call)()) : "cannot be loaded: " + whyNot;
    };

    return {
        { "libsndfile", sf_version_string() },
        { "libFLAC", FLAC__VERSION_STRING },
        { "LAME (MP3, through libsndfile)", orUnknown (get_lame_version) },
        { "libvorbis (through libsndfile)", orUnknown (vorbis_version_string) },
        { "libopus (through libsndfile)", orUnknown (opus_get_version_string) },
        { "libavformat (M4A, video files)", ffmpegReport (&FfmpegCalls::avformat_version) },
        { "libavcodec (AAC, ALAC...)", ffmpegReport (&FfmpegCalls::avcodec_version) },
        { "libswresample", ffmpegReport (&FfmpegCalls::swresample_version) },
        // TagLib has no run-time version call: the headers it was built against.
        { "TagLib (tags)", std::to_string (TAGLIB_MAJOR_VERSION) + "." + std::to_string (TAGLIB_MINOR_VERSION) + "."
                           + std::to_string (TAGLIB_PATCH_VERSION) },
    };
}

} // namespace render
