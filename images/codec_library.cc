/*
 * Loads the four codec libraries with dlopen on the first call of codec_library, resolves the
 * functions the program uses into one table and hands out a reference to it. File names, table and
 * open flag sit in a single State behind a mutex, so later calls find the work done.
 * replace_codec_library_for_test swaps a file name and clears the flag, which makes the next
 * codec_library call load again. A library that cannot be opened, lacks a function or has another
 * major version ends the process with a message.
 */
#include "images/detail/codec_library.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/error.h"

// The SONAMEs of the libraries the build was configured with.
#ifndef IMAGES_AVUTIL_SONAME
#error "IMAGES_AVUTIL_SONAME names the libavutil the build found"
#endif

namespace caldrakit::detail {

namespace {

// In the order they are opened: each needs only those before it.
enum Which { avutil, swscale, avcodec, avformat, libraries };

struct LibraryName {
  const char* name;
  const char* soname;
  unsigned built_major;
};

// Entry i must describe the library whose Which value is i, since the same index picks the file
// name, the handle and the version found.
constexpr std::array<LibraryName, libraries> library_names{{
    {"avutil", IMAGES_AVUTIL_SONAME, LIBAVUTIL_VERSION_MAJOR},
    {"swscale", IMAGES_SWSCALE_SONAME, LIBSWSCALE_VERSION_MAJOR},
    {"avcodec", IMAGES_AVCODEC_SONAME, LIBAVCODEC_VERSION_MAJOR},
    {"avformat", IMAGES_AVFORMAT_SONAME, LIBAVFORMAT_VERSION_MAJOR},
}};

struct State {
  std::mutex mutex;
  std::array<std::string, libraries> files;
  // Set only after each symbol is resolved and each version matches.
  bool open = false;
  CodecLibrary table;
  State() {
    for (int i = 0; i < libraries; ++i) files[i] = library_names[i].soname;
  }
};

State& state() {
  static State* s = new State;  // never destroyed: the table outlives every reader
  return *s;
}

// Flushes standard output first, so that text already printed comes before the message.
[[noreturn]] void fail(const std::string& message) {
  flush_stdout();
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

int index_of(const std::string& library) {
  for (int i = 0; i < libraries; ++i)
    if (library == library_names[i].name) return i;
  panic("No video codec library named ~A", library);
}

void open_libraries(State& s, const char* program) {
  std::array<void*, libraries> handles{};
  for (int i = 0; i < libraries; ++i) {
    // Local: the codecs' symbols stay out of the program's namespace.
    handles[i] = dlopen(s.files[i].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      // dlerror may return null, which std::string cannot be built from, hence the fallback text.
      const char* why = dlerror();
      fail(std::string(program) + ": cannot open the MPEG-1 codec library " + s.files[i] + " (" +
           (why ? why : "no reason given") + ")");
    }
  }
  CodecLibrary t;
  auto symbol = [&](Which which, const char* function) {
    dlerror();
    void* p = dlsym(handles[which], function);
    if (!p) fail(std::string(program) + ": the MPEG-1 codec library " + s.files[which] + " has no " + function);
    return p;
  };
#define CALDRAKIT_CODEC_SYMBOL(library, function) \
  t.function = reinterpret_cast<decltype(t.function)>(symbol(library, #function));
  CALDRAKIT_CODEC_FUNCTIONS(CALDRAKIT_CODEC_SYMBOL)
#undef CALDRAKIT_CODEC_SYMBOL
  const std::array<unsigned, libraries> found{t.avutil_version(), t.swscale_version(), t.avcodec_version(),
                                              t.avformat_version()};
  for (int i = 0; i < libraries; ++i) {
    // The major number sits above the low 16 bits: (58 << 16) + 100 shifts down to 58.
    unsigned major = found[i] >> 16;
    if (major != library_names[i].built_major)
      fail(std::string(program) + ": the MPEG-1 codec library " + s.files[i] + " is of version " +
           std::to_string(major) + ", not the " + std::to_string(library_names[i].built_major) +
           " this program was built for");
  }
  t.av_log_set_level(AV_LOG_QUIET);  // the codec speaks only through our own messages
  s.table = t;
  s.open = true;
}

}  // namespace

const CodecLibrary& codec_library(const char* program) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.open) open_libraries(s, program);
  return s.table;
}

std::string codec_library_file(const std::string& library) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Gives the name that would be opened, and opens nothing.
  return s.files[index_of(library)];
}

void replace_codec_library_for_test(const std::string& library, const std::string& file) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.files[index_of(library)] = file;
  s.open = false;
}

}  // namespace caldrakit::detail
