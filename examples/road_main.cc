// road CLIP.Jpeg [--trace] [--event EVENT] [--stretch START END] [--polygon-movie FILE]
//           [--images BASE] [--workers-at-once] [OPTION...]
//
// The off-line road over a "Jpeg" clip: tracking, the capture's waits,
// clean-up, correspondence and colours, models and events, as the
// interactive program makes them from the same frames; prints the events
// text as its export writes it.  OPTIONs are the interactive program's own
// (-fast, -cheap, -twice, -rgby FILE, -fill #, -delta #, ...).
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "examples/road.h"
#include "examples/road_trace.h"
#include "geometry/point.h"
#include "images/jpeg_clip.h"
#include "recognition/stretch.h"

namespace {

const char usage[] =
    "usage: road CLIP.Jpeg [--trace] [--event EVENT] [--stretch START END] [--polygon-movie FILE]\n"
    "            [--images BASE] [--workers-at-once] [OPTION...]\n"
    "  prints the events text of the clip's first event, as the interactive program's\n"
    "  Capture, Events and export make it from the same frames.\n"
    "  --trace               per frame on standard error: polygons, contacts, the chosen\n"
    "                        model and the force-dynamic relations\n"
    "  --event EVENT         with --trace, the parts of an event's definition that hold or\n"
    "                        break at each frame, e.g. --event '(PICK-UP MOVING RED BLUE)'\n"
    "  --stretch START END   keep the slots START .. END - 1 (clip frames from 0) instead of\n"
    "                        the stretch the capture's waits decide on\n"
    "  --polygon-movie FILE  also write the movie, as the export's .polygon-movie file\n"
    "  --images BASE         write the stored frame BASE-K-image.ppm and the tracker's code\n"
    "                        frame BASE-K-code.ppm of every frame K of the movie\n"
    "  --workers-at-once     search every frame on the workers (CALDRA_WORKERS), none here\n"
    "                        first, however quickly the first frames are searched\n"
    "  OPTION                an option of the interactive program, such as -fast, -cheap,\n"
    "                        -twice, -rgby FILE, -fill #, -correspondence-threshold #,\n"
    "                        -delta #, -fuzz #, -movak2001, -event-definition-set-name NAME\n";

// The images of --images BASE that the road's check looks at before it
// runs: those of frame 0, which every movie has, and each one of another
// frame that is in the folder already.
std::vector<std::string> image_files_to_check(const std::string& base, const std::string& folder) {
  std::vector<std::string> names = {base + "-0-image.ppm", base + "-0-code.ppm"};
  const std::size_t slash = base.rfind('/');
  const std::string prefix = (slash == std::string::npos ? base : base.substr(slash + 1)) + "-";
  const std::string beside = slash == std::string::npos ? "" : base.substr(0, slash + 1);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::size_t digits = prefix.size();
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
    const std::string rest = name.substr(digits);
    if (digits > prefix.size() && (rest == "-image.ppm" || rest == "-code.ppm")) names.push_back(beside + name);
  }
  return names;
}

int road_main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string clip_path, event, movie_path, images;
  bool trace = false, stretched = false, workers_at_once = false;
  road::Stretch stretch;
  std::vector<std::string> options;
  for (std::size_t n = 0; n < args.size(); ++n) {
    const std::string& a = args[n];
    auto value = [&]() -> std::string {
      if (n + 1 >= args.size()) {
        std::fprintf(stderr, "road: %s needs a value\n%s", a.c_str(), usage);
        std::exit(2);
      }
      return args[++n];
    };
    if (a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (a == "--trace") {
      trace = true;
    } else if (a == "--workers-at-once") {
      workers_at_once = true;
    } else if (a == "--event") {
      event = value();
    } else if (a == "--stretch") {
      std::string first = value(), last = value();
      char *e1, *e2;
      stretch.start = int(std::strtol(first.c_str(), &e1, 10));
      stretch.finish = int(std::strtol(last.c_str(), &e2, 10));
      if (first.empty() || last.empty() || *e1 || *e2) {
        std::fprintf(stderr, "road: --stretch needs two slot numbers\n%s", usage);
        return 2;
      }
      stretched = true;
    } else if (a == "--images") {
      images = value();
    } else if (a == "--polygon-movie") {
      movie_path = value();
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "road: unknown option %s\n%s", a.c_str(), usage);
      return 2;
    } else if (n == 0 && a[0] != '-') {
      clip_path = a;
    } else {
      options.push_back(a);  // the interactive program's options and their values
    }
  }
  if (clip_path.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  if (!event.empty() && !trace) {
    std::fprintf(stderr, "road: --event goes with --trace\n%s", usage);
    return 2;
  }
  // What the road writes is checked before it runs, not found unwritable
  // after it: a FIFO would hold it at its end for ever.  "-" is standard
  // output.
  if (!movie_path.empty()) {
    const std::string why = caldrakit::output_file_refusal(movie_path);
    if (!why.empty()) {
      std::fprintf(stderr, "road: --polygon-movie %s: cannot be written: %s\n", movie_path.c_str(), why.c_str());
      return 1;
    }
  }
  if (!images.empty()) {
    const std::size_t slash = images.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : images.substr(0, slash);
    struct stat st;
    int error = 0;
    if (::stat(folder.c_str(), &st) != 0)
      error = errno;
    else if (!S_ISDIR(st.st_mode))
      error = ENOTDIR;
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
      error = errno;
    if (error != 0) {
      std::fprintf(stderr, "road: --images %s: cannot write in %s: %s\n", images.c_str(), folder.c_str(),
                   std::strerror(error));
      return 1;
    }
    // A file is made in the folder (some, such as /proc, take none whatever
    // their modes say), and the images already there, of a frame the movie
    // may have, are files to replace.
    for (const std::string& name : image_files_to_check(images, folder)) {
      const std::string why = caldrakit::output_file_refusal(name);
      if (why.empty()) continue;
      struct stat there;
      if (::lstat(name.c_str(), &there) == 0)
        std::fprintf(stderr, "road: --images %s: cannot write %s: %s\n", images.c_str(), name.c_str(), why.c_str());
      else
        std::fprintf(stderr, "road: --images %s: cannot write in %s: %s\n", images.c_str(), folder.c_str(),
                     why.c_str());
      return 1;
    }
  }
  std::unique_ptr<road::ClipFile> clip;
  // Said once the whole clip has been read, whether the road goes on or not.
  bool noted = false;
  auto note_truncation = [&] {
    if (noted) return;
    noted = true;
    if (clip && clip->truncated())
      std::fprintf(stderr, "road: %s\n", caldrakit::truncation_note(clip_path, clip->whole_frames()).c_str());
  };
  try {
    road::start_up(options);
    clip = std::make_unique<road::ClipFile>(clip_path);
    road::Road r = road::run(*clip, stretched ? &stretch : nullptr, workers_at_once);
    note_truncation();
    if (r.decided) {
      const std::string note = recognition::stretch_note({r.start, r.finish}, r.motion_after, true);
      if (!note.empty()) std::fprintf(stderr, "road: %s\n", note.c_str());
      if (r.ends_in_motion >= 0)
        std::fprintf(stderr,
                     "road: the scene never comes to rest in the clip: it ends in motion at its frame %d, and the "
                     "capture ended on that frame, held; an event must end still to be seen whole\n",
                     r.ends_in_motion);
    }
    if (!movie_path.empty()) caldrakit::write_object_to_file(caldrakit::polygon_movie_to_value(r.movie.polygons), movie_path);
    if (!images.empty()) road::write_images(r, images);
    if (trace) {
      std::cout.flush();
      road::write_trace(std::cerr, r, event);
      std::cerr.flush();
    }
    std::vector<caldrakit::Value> lines;
    for (const std::string& l : r.events) lines.push_back(caldrakit::Value(l));
    caldrakit::write_file(caldrakit::list_from(lines), "-");
    // The last word: the events of a clip with damaged frames may be wrong.
    const std::string damage = caldrakit::damage_note(clip_path, clip->frames());
    if (!damage.empty()) {
      caldrakit::flush_stdout();
      std::fprintf(stderr, "road: %s\n", damage.c_str());
    }
  } catch (const road::RoadError& e) {
    std::fflush(stdout);
    note_truncation();
    std::fprintf(stderr, "road: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(road_main, argc, argv); }
