// make-lift-clip PATH: writes the bundled clip (a hand lifts a red block
// off a blue one and puts it down again) as a "Jpeg" video file.
#include <cstdio>

#include "core/error.h"
#include "examples/lift_clip.h"

namespace {

int body(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-lift-clip PATH.Jpeg\n");
    return 2;
  }
  marlib::write_lift_clip(argv[1]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(body, argc, argv); }
