/*
 * Resolves FFmpeg's functions at run time with dlopen and dlsym. A single static Loaded opens the
 * libraries and fills the pointer table in its constructor, and the first error turns the
 * remaining steps into no-ops. tryFfmpeg hands out the table or that error, and ffmpeg turns the
 * error into an exception.
 */
#include "input/FfmpegLibraries.h"

#include "errors/RenderError.h"

#include <dlfcn.h>

namespace render
{
namespace
{
    // The sonames of the libraries the headers belong to ("libavformat.so.59").
    std::string soname (const char* library, int major) { return std::string ("lib") + library + ".so." + std::to_string (major); }

    struct Loaded
    {
        FfmpegCalls calls;
        std::string failure;

        Loaded()
        {
            // avutil first: the others need it. Never closed: their code runs until exit.
            void* const avutil = open (soname ("avutil", LIBAVUTIL_VERSION_MAJOR));
            void* const avcodec = open (soname ("avcodec", LIBAVCODEC_VERSION_MAJOR));
            void* const avformat = open (soname ("avformat", LIBAVFORMAT_VERSION_MAJOR));
            void* const swresample = open (soname ("swresample", LIBSWRESAMPLE_VERSION_MAJOR));
            if (! failure.empty())
                return;

           // Expands to, for example, find (calls.av_dict_get, avutil, "av_dict_get"), so the
           // handles above must be named as in the first column of KDV_FFMPEG_CALLS.
           #define KDV_FFMPEG_LOOK_UP(library, call) find (calls.call, library, #call);
            KDV_FFMPEG_CALLS (KDV_FFMPEG_LOOK_UP)
           #undef KDV_FFMPEG_LOOK_UP
        }

        void* open (const std::string& name)
        {
            if (! failure.empty())
                return nullptr;
            void* handle = ::dlopen (name.c_str(), RTLD_NOW | RTLD_LOCAL);
            // dlerror describes the latest failure only, so it is read before another dl call.
            if (handle == nullptr)
                failure = dlerror();
            return handle;
        }

        template <typename Pointer>
        void find (Pointer& pointer, void* library, const char* name)
        {
            if (! failure.empty())
                return;
            pointer = reinterpret_cast<Pointer> (::dlsym (library, name));
            if (pointer == nullptr)
                failure = std::string (name) + " is missing from the loaded FFmpeg libraries";
        }
    };
}

const FfmpegCalls* tryFfmpeg (std::string& why)
{
    // Built once, so a failed load is not retried: later calls get the same reason.
    static const Loaded loaded;
    why = loaded.failure;
    return loaded.failure.empty() ? &loaded.calls : nullptr;
}

const FfmpegCalls& ffmpeg()
{
    std::string why;
    if (const auto* calls = tryFfmpeg (why))
        return *calls;
    failInput ("FFmpeg's libraries, which read this kind of file, cannot be loaded: " + why);
}

} // namespace render
