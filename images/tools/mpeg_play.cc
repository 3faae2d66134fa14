// mpeg_play: decodes an MPEG-1 file into numbered P6 frame files.
//
//   mpeg_play [-quality on|off] [-dither ppm] [-quiet] FILE
//
// The frames of FILE, in display order, become BASE_00001.ppm,
// BASE_00002.ppm, ... beside it, BASE being FILE without its extension.
// Only the ppm dither (full colour) is made; -quality and -quiet are taken
// and change nothing.  A file that cannot be opened prints "mpeg_play:
// Could not open MPEG input file" and exits with status 1; bad usage exits
// with status 1 too.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "images/frame_files.h"
#include "images/pnm.h"
#include "images/video_mpeg1.h"

namespace {

[[noreturn]] void usage_error(const char* argv0) {
  std::fprintf(stderr, "usage: %s [-quality on|off] [-dither ppm] [-quiet] file\n", argv0);
  std::exit(1);
}

int run(int argc, char** argv) {
  caldrakit::library_startup();
  caldrakit::program = caldrakit::Value("mpeg_play");
  caldrakit::panic_p = true;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-quality" && i + 1 < argc) {
      ++i;
    } else if (a == "-dither" && i + 1 < argc) {
      if (std::strcmp(argv[++i], "ppm") != 0) {
        std::fprintf(stderr, "mpeg_play: only -dither ppm is supported\n");
        return 1;
      }
    } else if (a == "-quiet") {
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      usage_error(argv[0]);
    }
  }
  if (file.empty()) usage_error(argv[0]);
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "mpeg_play: Could not open MPEG input file\n");
    return 1;
  }
  caldrakit::Mpeg1Reader reader(f, file);
  std::string frames = caldrakit::strip_extension(file) + ".ppm";
  for (int i = 0; reader.read(); ++i) {
    int width = reader.width(), height = reader.height();
    using caldrakit::Plane;
    using caldrakit::SampleKind;
    caldrakit::Ppm ppm{true, 255, Plane::uninitialized(height, width, SampleKind::Byte),
                       Plane::uninitialized(height, width, SampleKind::Byte),
                       Plane::uninitialized(height, width, SampleKind::Byte)};
    const std::uint8_t* p = reader.rgb();
    std::uint8_t *r = ppm.red.bytes(), *g = ppm.green.bytes(), *b = ppm.blue.bytes();
    for (std::size_t k = 0, n = std::size_t(width) * std::size_t(height); k < n; ++k, p += 3) {
      r[k] = p[0];
      g[k] = p[1];
      b[k] = p[2];
    }
    caldrakit::write_pnm(caldrakit::Image(std::move(ppm)), caldrakit::pnm_movie_frame_pathname(frames, i));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(run, argc, argv); }
