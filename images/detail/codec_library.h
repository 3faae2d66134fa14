// The video codec libraries of the "Mpeg1" files (libavutil, libswscale,
// libavcodec, libavformat), opened with dlopen the first time a video file
// needs them.  No program links them, so a program that reads and writes no
// MPEG-1 file never loads them nor the hundred-odd libraries they bring.
//
// The functions come from the libraries whose SONAMEs the build found; the
// headers give their types, and each library must be of the major version
// the headers declare (the layout of the structures the code reads depends
// on it).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace caldrakit::detail {

// Every function the codec code calls: X(library, function).
#define CALDRAKIT_CODEC_FUNCTIONS(X)                                                                                  \
  X(avutil, avutil_version)                                                                                          \
  X(avutil, av_log_set_level)                                                                                        \
  X(avutil, av_malloc)                                                                                               \
  X(avutil, av_freep)                                                                                                \
  X(avutil, av_frame_alloc)                                                                                          \
  X(avutil, av_frame_free)                                                                                           \
  X(avutil, av_frame_get_buffer)                                                                                     \
  X(avutil, av_frame_make_writable)                                                                                  \
  X(avutil, av_frame_unref)                                                                                          \
  X(swscale, swscale_version)                                                                                        \
  X(swscale, sws_getCachedContext)                                                                                   \
  X(swscale, sws_freeContext)                                                                                        \
  X(swscale, sws_scale)                                                                                              \
  X(avcodec, avcodec_version)                                                                                        \
  X(avcodec, avcodec_alloc_context3)                                                                                 \
  X(avcodec, avcodec_free_context)                                                                                   \
  X(avcodec, avcodec_parameters_to_context)                                                                          \
  X(avcodec, avcodec_open2)                                                                                          \
  X(avcodec, avcodec_send_packet)                                                                                    \
  X(avcodec, avcodec_receive_frame)                                                                                  \
  X(avcodec, avcodec_send_frame)                                                                                     \
  X(avcodec, avcodec_receive_packet)                                                                                 \
  X(avcodec, avcodec_find_encoder)                                                                                   \
  X(avcodec, av_packet_alloc)                                                                                        \
  X(avcodec, av_packet_free)                                                                                         \
  X(avcodec, av_packet_unref)                                                                                        \
  X(avformat, avformat_version)                                                                                      \
  X(avformat, avio_alloc_context)                                                                                    \
  X(avformat, avio_context_free)                                                                                     \
  X(avformat, avformat_alloc_context)                                                                                \
  X(avformat, av_find_input_format)                                                                                  \
  X(avformat, avformat_open_input)                                                                                   \
  X(avformat, avformat_close_input)                                                                                  \
  X(avformat, avformat_find_stream_info)                                                                             \
  X(avformat, av_find_best_stream)                                                                                   \
  X(avformat, av_read_frame)

struct CodecLibrary {
#define CALDRAKIT_CODEC_POINTER(library, function) decltype(&::function) function = nullptr;
  CALDRAKIT_CODEC_FUNCTIONS(CALDRAKIT_CODEC_POINTER)
#undef CALDRAKIT_CODEC_POINTER
};

// The functions, the libraries opened on the first call (safe from any
// thread) with the codecs' own logging silenced.  Where a library cannot be
// opened, lacks a function or is of another major version, prints
// "<program>: ..." naming the library on standard error and exits with
// status 1.
const CodecLibrary& codec_library(const char* program);

// The file names that will be opened: the SONAMEs the build found unless a
// test replaced one.  `library` is "avutil", "swscale", "avcodec" or
// "avformat".
std::string codec_library_file(const std::string& library);

// Test seam: opens `file` in place of the library `library` from the next
// call of codec_library on, which opens every library anew.
void replace_codec_library_for_test(const std::string& library, const std::string& file);

}  // namespace caldrakit::detail
