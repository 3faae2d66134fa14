// The Postscript command: every product of the movie under analysis, in a
// fixed order of files.
#include "ostrel/export.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "capture/frame_store.h"
#include "capture/table_movies.h"
#include "core/error.h"
#include "core/files.h"
#include "core/printer.h"
#include "events/primitives.h"
#include "images/image_size.h"
#include "images/pnm.h"
#include "images/video.h"
#include "models/cache.h"
#include "models/circumscription.h"
#include "models/drawing/model_ppm.h"
#include "models/parameters.h"
#include "models/postscript.h"
#include "ostrel/app.h"
#include "ostrel/commands.h"
#include "stability/kinematic.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"

namespace ostrel {

using namespace caldrakit;
using marlib::KinematicModel;
using marlib::ModelList;

void frames_to_video_file(int first, int last, const std::string& name, const std::string& type) {
  marlib::meteor_check_slots(first, last, true);
  {
    // The video layer ends the program, without the system's reason, on a
    // file it cannot open; one that cannot be made is found out here first
    // and is the error of every other file that cannot be made.  The trial
    // leaves nothing behind.
    const std::string file = default_extension(name, type);
    ReplacingFile trial;
    if (int e = trial.open(file))
      runtime_error_message("FILENAME->FILE", std::string(std::strerror(e)) + ": " + write_to_string(Value(file)));
  }
  call_with_video_output_file(name, type, last - first, [first, last](VideoOutputPort port) {
    for (int s = first; s < last; ++s) write_pnm_to_video_output_port(Image(marlib::meteor_frame_to_ppm(s)), port);
    return kFalse;
  });
}

std::string frame_file_name(const std::string& base, int i, const std::string& what) {
  return format_to_string("~a-~s-" + what, {Value(base), Value(i)});
}

namespace {

Value models_file_value(const PolygonFrame& p, const ModelList& ms) {
  return list({polygon_frame_to_value(p), marlib::kinematic_models_to_value(ms)});
}

// The index of the first model of A equal to m, or #F.
Value index_in(const ModelList& a, const KinematicModel& m) {
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k] == m) return Value(long(k));
  return kFalse;
}

void write_ppm(const Ppm& image, const std::string& name) { write_pnm(Image(image), replace_extension(name, "ppm")); }

[[noreturn]] void export_failed(const std::string& what, int e, const std::string& name) {
  runtime_error_message("FILENAME->FILE", what + std::strerror(e) + ": " + write_to_string(Value(name)));
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

// Whether `name` is one of the per-frame files of an export under the base
// name `base` (without its directory): base-I-WHAT with I a frame index and
// WHAT one of the frame's products.
bool frame_file_p(const std::string& name, const std::string& base) {
  if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '-')
    return false;
  std::size_t at = base.size() + 1, digits = at;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
  if (at == digits || at >= name.size() || name[at] != '-') return false;
  const std::string what = name.substr(at + 1);
  static const char* const fixed[] = {"image.ppm",
                                      "code.ppm",
                                      "polygons.ps",
                                      "preferred-models.kgp",
                                      "more-preferred-models.kgp",
                                      "most-preferred-model.kgp",
                                      "most-preferred-model.ps",
                                      "code-and-polygons.ppm",
                                      "code-and-most-preferred-model.ppm",
                                      "image-and-polygons.ppm",
                                      "image-and-most-preferred-model.ppm"};
  for (const char* f : fixed)
    if (what == f) return true;
  // A drawing of one model: its index, or #F for a model not among the
  // preferred ones.
  for (const char* head : {"preferred-model-", "more-preferred-model-", "most-preferred-model-"}) {
    const std::string h = head;
    if (what.size() > h.size() + 3 && what.compare(0, h.size(), h) == 0 &&
        what.compare(what.size() - 3, 3, ".ps") == 0) {
      const std::string index = what.substr(h.size(), what.size() - h.size() - 3);
      if (index == "#F" || index.find_first_not_of("0123456789") == std::string::npos) return true;
    }
  }
  return false;
}

// The products of one export, written first into a hidden directory beside
// them, then put in place together: a failed or interrupted export leaves
// the earlier products as they were, and one that succeeds leaves none of
// the earlier frame files it did not write again (which quilmar, reading
// the frames until one is missing, would take for part of the movie).
class StagedExport {
 public:
  explicit StagedExport(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    prefix_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    dir_ = prefix_.empty() ? "." : prefix_;
    std::string pattern = prefix_ + "." + strip_directory(path) + ".export-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // A directory that cannot take the export fails on its first file.
    if (::mkdtemp(name.data()) == nullptr) export_failed("", errno, replace_extension(path, "Jpeg"));
    stage_ = name.data();
    current = this;
    previous_handler_ = set_runtime_error_handler(file_error_shown);
    static bool registered = false;
    if (!registered) std::atexit([] {
      if (current) current->remove_stage();
    });
    registered = true;
  }
  ~StagedExport() {
    set_runtime_error_handler(previous_handler_);
    remove_stage();
    if (current == this) current = nullptr;
  }
  StagedExport(const StagedExport&) = delete;
  StagedExport& operator=(const StagedExport&) = delete;

  // Where a product named `path` is written meanwhile.
  std::string staged(const std::string& path) const { return stage_ + "/" + strip_directory(path); }

  // Puts every staged file in place and removes the frame files of an
  // earlier export under `base` that this one has not written; the events
  // text, the last file the export writes, is put in place after all that,
  // so that one who waits for it finds the other files as they stay.
  void commit(const std::string& base) {
    const std::vector<std::string> written = names_in(stage_);
    const std::string events = strip_directory(base) + "-events.text";
    // A name taken by a directory fails the export before anything is put
    // in place.
    for (const std::string& name : written) {
      struct stat there;
      if (::stat((prefix_ + name).c_str(), &there) == 0 && S_ISDIR(there.st_mode))
        export_failed("", EISDIR, prefix_ + name);
    }
    for (const std::string& name : written)
      if (name != events) put_in_place(name);
    const std::set<std::string> kept(written.begin(), written.end());
    const std::string base_name = strip_directory(base);
    for (const std::string& name : names_in(dir_))
      if (!kept.count(name) && frame_file_p(name, base_name)) ::unlink((prefix_ + name).c_str());
    if (kept.count(events)) put_in_place(events);
  }

 private:
  // Renames the staged file `name` over its place beside the stage.
  void put_in_place(const std::string& name) {
    const std::string from = stage_ + "/" + name;
    std::string to = prefix_ + name;
    struct stat old;
    if (::lstat(to.c_str(), &old) == 0) {
      if (S_ISLNK(old.st_mode)) {
        // A link is followed: the file it names is replaced.
        if (char* real = ::realpath(to.c_str(), nullptr)) {
          to = real;
          std::free(real);
          if (::stat(to.c_str(), &old) == 0) ::chmod(from.c_str(), old.st_mode & 07777);
        }
      } else {
        ::chmod(from.c_str(), old.st_mode & 07777);
      }
    }
    if (::rename(from.c_str(), to.c_str()) != 0) export_failed("", errno, to);
  }

  // A file that cannot be made or written is shown under the name the user
  // gave, and the command is abandoned (FileNameErrorsShown).
  static void file_error_shown(std::string_view op, std::string_view text) {
    if (op != "FILENAME->FILE" && op != "WRITE-CHAR") return;
    std::string shown(text);
    if (current) {
      const std::string staged = current->stage_ + "/";
      for (std::size_t at; (at = shown.find(staged)) != std::string::npos;)
        shown.replace(at, staged.size(), current->prefix_);
    }
    refuse(shown);
  }

  void remove_stage() {
    if (stage_.empty()) return;
    for (const std::string& name : names_in(stage_)) ::unlink((stage_ + "/" + name).c_str());
    if (::rmdir(stage_.c_str()) == 0 || errno == ENOENT) stage_.clear();
  }

  static inline StagedExport* current = nullptr;
  std::string prefix_, dir_, stage_;
  RuntimeErrorHandler previous_handler_ = nullptr;
};

}  // namespace

void postscript_command() {
  message("");
  require_movie_mode();
  if (!pathname) refuse("No pathname");
  if (!kinematic_models_p) models_command();
  FileNameErrorsShown shown;
  StagedExport stage(*pathname);
  const std::string path = stage.staged(*pathname);
  const std::string base = strip_extension(path);
  const int n = int(marlib::polygon_movie.size());
  frames_to_video_file(start, start + n, replace_extension(path, "Jpeg"), "Jpeg");
  write_object_to_file(polygon_movie_to_value(marlib::polygon_movie), replace_extension(path, "polygon-movie"));
  marlib::MovieModels preferred(std::size_t(n) > 0 ? std::size_t(n) : 0);
  for (int f = 0; f < n; ++f) {
    preferred[std::size_t(f)] =
        marlib::forward_simplified_minimal_polygon_kinematic_models(marlib::polygon_movie[std::size_t(f)]);
    if (preferred[std::size_t(f)].empty()) panic("No preferred models");
  }
  marlib::MovieModels more(preferred.size());
  if (!marlib::twice_p) {
    for (std::size_t f = 0; f < preferred.size(); ++f) more[f] = marlib::cardinality_circumscription(preferred[f]);
  } else {
    marlib::MovieModels first_pass = marlib::temporal_circumscription(preferred);
    for (std::size_t f = 0; f < preferred.size(); ++f) {
      ModelList kept;
      if (!first_pass[f].empty())
        for (const KinematicModel& m : preferred[f])
          if (m.ground_p == first_pass[f].front().ground_p) kept.push_back(m);
      more[f] = marlib::cardinality_circumscription(kept);
    }
  }
  for (const ModelList& b : more)
    if (b.empty()) panic("No more-preferred models");
  for (int f = 0; f < n; ++f) {
    const PolygonFrame& P = marlib::polygon_movie[std::size_t(f)];
    const ModelList& A = preferred[std::size_t(f)];
    const ModelList& B = more[std::size_t(f)];
    const KinematicModel& m = marlib::kinematic_models[std::size_t(f)].front();
    const int slot = start + f;
    const Ppm image = marlib::meteor_frame_to_ppm(slot), code = marlib::meteor_code_frame_to_ppm(slot);
    write_ppm(image, frame_file_name(base, f, "image"));
    write_ppm(code, frame_file_name(base, f, "code"));
    marlib::polygons_to_postscript(P, frame_file_name(base, f, "polygons"));
    write_object_to_file(models_file_value(P, A), replace_extension(frame_file_name(base, f, "preferred-models"), "kgp"));
    for (std::size_t j = 0; j < A.size(); ++j)
      marlib::kinematic_model_to_postscript(P, A[j], frame_file_name(base, f, "preferred-model-" + std::to_string(j)),
                                            marlib::width, marlib::height);
    write_object_to_file(models_file_value(P, B),
                         replace_extension(frame_file_name(base, f, "more-preferred-models"), "kgp"));
    for (std::size_t j = 0; j < B.size(); ++j) {
      Value index = new_indexing_p ? index_in(A, B[j]) : Value(long(j));
      marlib::kinematic_model_to_postscript(
          P, B[j], frame_file_name(base, f, "more-preferred-model-" + write_to_string(index)), marlib::width,
          marlib::height);
    }
    write_object_to_file(models_file_value(P, ModelList{m}),
                         replace_extension(frame_file_name(base, f, "most-preferred-model"), "kgp"));
    marlib::kinematic_model_to_postscript(
        P, m,
        new_indexing_p ? frame_file_name(base, f, "most-preferred-model-" + write_to_string(index_in(A, m)))
                       : frame_file_name(base, f, "most-preferred-model"),
        marlib::width, marlib::height);
    write_ppm(marlib::kinematic_model_to_ppm(true, code, P, nullptr), frame_file_name(base, f, "code-and-polygons"));
    write_ppm(marlib::kinematic_model_to_ppm(true, code, P, &m),
              frame_file_name(base, f, "code-and-most-preferred-model"));
    write_ppm(marlib::kinematic_model_to_ppm(false, image, P, nullptr), frame_file_name(base, f, "image-and-polygons"));
    write_ppm(marlib::kinematic_model_to_ppm(false, image, P, &m),
              frame_file_name(base, f, "image-and-most-preferred-model"));
  }
  std::vector<Value> lines;
  for (const std::string& l : events) lines.push_back(Value(l));
  write_file(list_from(lines), replace_extension(format_to_string("~a-events", {Value(base)}), "text"));
  stage.commit(strip_extension(*pathname));
}

}  // namespace ostrel
