#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <string>

namespace render
{

// The FFmpeg calls kdv-render makes, each with the library that defines it.
#define KDV_FFMPEG_CALLS(X)                                                                                     \
    X (avutil, av_dict_get) X (avutil, av_frame_alloc) X (avutil, av_frame_free) X (avutil, av_frame_unref)      \
    X (avutil, av_freep) X (avutil, av_log_set_callback) X (avutil, av_malloc) X (avutil, av_rescale_q)          \
    X (avutil, av_strerror)                                                                                      \
    X (avcodec, av_packet_alloc) X (avcodec, av_packet_free) X (avcodec, av_packet_unref)                        \
    X (avcodec, avcodec_alloc_context3) X (avcodec, avcodec_descriptor_get) X (avcodec, avcodec_find_decoder)    \
    X (avcodec, avcodec_free_context) X (avcodec, avcodec_get_name) X (avcodec, avcodec_open2)                   \
    X (avcodec, avcodec_parameters_to_context) X (avcodec, avcodec_receive_frame) X (avcodec, avcodec_send_packet) \
    X (avcodec, avcodec_version)                                                                                 \
    X (avformat, av_find_best_stream) X (avformat, av_probe_input_buffer2) X (avformat, av_read_frame)           \
    X (avformat, avformat_alloc_context) X (avformat, avformat_close_input) X (avformat, avformat_find_stream_info) \
    X (avformat, avformat_index_get_entries_count) X (avformat, avformat_open_input) X (avformat, avformat_version) \
    X (avformat, avio_alloc_context) X (avformat, avio_context_free) X (avformat, avio_feof)                     \
    X (swresample, swr_alloc_set_opts2) X (swresample, swr_convert) X (swresample, swr_free)                     \
    X (swresample, swr_init) X (swresample, swresample_version)

/** FFmpeg's libraries (libavformat, libavcodec, libswresample, libavutil and the hundred-odd
    libraries they bring), loaded on first use rather than at every start: loading them cost
    a render about 25 ms of CPU, while only files no other reader takes (M4A, a video's sound)
    and --version use them. */
struct FfmpegCalls
{
   #define KDV_FFMPEG_CALL_POINTER(library, call) decltype (&::call) call = nullptr;
    KDV_FFMPEG_CALLS (KDV_FFMPEG_CALL_POINTER)
   #undef KDV_FFMPEG_CALL_POINTER
};

/** The calls, the libraries loaded on the first call (thread-safe); null when a library or a
    call cannot be loaded, with the loader's reason in `why`. */
const FfmpegCalls* tryFfmpeg (std::string& why);

/** As tryFfmpeg, but throws an input error with the loader's reason. */
const FfmpegCalls& ffmpeg();

} // namespace render
