// make-scene-clip [--variant LABEL] NAME PATH.Jpeg: renders the bundled
// scene NAME (see examples/scenes.h), or one of its variants, as a "Jpeg"
// video file.  make-scene-clip --list prints the scene names and the
// variant labels.
#include <cstdio>
#include <string>

#include "core/error.h"
#include "examples/scenes.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: make-scene-clip [--variant LABEL] NAME PATH.Jpeg\n       make-scene-clip --list\n");
  return 2;
}

int body(int argc, char** argv) {
  int i = 1;
  std::string label = "bundled";
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const std::string& name : marlib::scene_names()) std::printf("scene %s\n", name.c_str());
    for (const marlib::SceneVariant& v : marlib::scene_variants()) std::printf("variant %s\n", v.label.c_str());
    return 0;
  }
  if (argc >= 3 && std::string(argv[1]) == "--variant") label = argv[2], i = 3;
  if (argc - i != 2) return usage();
  for (const marlib::SceneVariant& v : marlib::scene_variants())
    if (v.label == label) {
      marlib::write_scene_clip(marlib::bundled_scene(argv[i], v), argv[i + 1]);
      return 0;
    }
  std::fprintf(stderr, "make-scene-clip: no variant is labelled %s\n", label.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(body, argc, argv); }
