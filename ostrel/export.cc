// The Postscript command: every product of the movie under analysis, in a
// fixed order of files.
#include "ostrel/export.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include "core/stop_signals.h"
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
#include "ostrel/refusals.h"
#include "ostrel/stored_video.h"
#include "recognition/file_names.h"
#include "stability/kinematic.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"

namespace ostrel {

using namespace caldrakit;
using marlib::KinematicModel;
using marlib::ModelList;
using recognition::frame_file_name;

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
  runtime_error_message(ErrorKind::kFile, "FILENAME->FILE",
                        what + std::strerror(e) + ": " + write_to_string(Value(name)));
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

// ---------------------------------------------------------------------------
// The stop signals (SIGHUP, SIGINT, SIGTERM) during an export.  While the
// set is written the handler removes the hidden directory it is written in
// and the signal then takes its default course; while the set is put in
// place the signals are held, and the first one takes its course once the
// last file is there.  The handler runs only on the thread that writes the
// export (another thread passes the signal on to it), so that nothing is
// written into the directory while it is being emptied.

int stage_fd = -1;              // the hidden directory, open, or -1
char stage_path[PATH_MAX] = {};  // and its name
pid_t export_thread = 0;
volatile sig_atomic_t putting_in_place = 0, held_signal = 0;

// Removes every entry of the directory open as `fd` (its files are plain
// files), then the directory `path`.  Async-signal-safe.
void empty_and_remove(int fd, const char* path) {
  alignas(8) char buffer[4096];
  for (int round = 0; round < 8; ++round) {
    if (::lseek(fd, 0, SEEK_SET) != 0) break;
    bool removed = false;
    for (ssize_t n; (n = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (::unlinkat(fd, name, 0) == 0) removed = true;
      }
    }
    if (::rmdir(path) == 0 || errno == ENOENT || !removed) break;
  }
}

void stop_signal_during_export(int sig) {
  const int saved_errno = errno;
  if (pid_t(::syscall(SYS_gettid)) != export_thread) {
    ::syscall(SYS_tgkill, ::getpid(), export_thread, sig);
    errno = saved_errno;
    return;
  }
  if (putting_in_place) {
    if (held_signal == 0) held_signal = sig;
    errno = saved_errno;
    return;
  }
  if (stage_fd >= 0) empty_and_remove(stage_fd, stage_path);
  take_default_course(sig);
  errno = saved_errno;
}

// The hidden directories of earlier exports under `base` beside `dir` that
// no export is writing any more (one killed outright leaves its own): each
// export holds a lock on its directory while it lives.  `own` is the
// caller's, which stays whether or not its lock was had.
void remove_abandoned_stages(const std::string& dir, const std::string& prefix, const std::string& base,
                             const std::string& own) {
  const std::string head = "." + base + ".export-";
  for (const std::string& name : names_in(dir)) {
    if (name.size() != head.size() + 6 || name.compare(0, head.size(), head) != 0) continue;
    const std::string path = prefix + name;
    if (path == own) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) empty_and_remove(fd, path.c_str());
    ::close(fd);
  }
}

// The products of one export, written first into a hidden directory beside
// them, then put in place.  A failed or abandoned export, or one stopped
// by a stop signal while it writes, leaves the earlier products as they
// were and no hidden directory; a stop signal while the products are put
// in place waits until they all are.  An export killed outright while it
// writes leaves the earlier products and the hidden directory, which the
// next export under the same name removes; one killed while the products
// are put in place leaves a set without its events text: the earlier
// events text and polygon movie are removed before anything else is put
// in place, and the new ones are put in place last.  One that succeeds
// leaves none of the earlier frame files it did not write again (which
// quilmar, reading the frames until one is missing, would take for part of
// the movie).
class StagedExport {
 public:
  explicit StagedExport(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    prefix_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    dir_ = prefix_.empty() ? "." : prefix_;
    const std::string base = strip_directory(path);
    std::string pattern = prefix_ + "." + base + ".export-XXXXXX";
    if (pattern.size() >= sizeof stage_path) export_failed("", ENAMETOOLONG, replace_extension(path, "Jpeg"));
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
      StopSignalsHeld held;
      // A directory that cannot take the export fails on its first file.
      if (::mkdtemp(name.data()) == nullptr) export_failed("", errno, replace_extension(path, "Jpeg"));
      stage_ = name.data();
      stage_fd = ::open(stage_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (stage_fd >= 0) ::flock(stage_fd, LOCK_EX | LOCK_NB);
      std::memcpy(stage_path, stage_.c_str(), stage_.size() + 1);
      export_thread = pid_t(::syscall(SYS_gettid));
      putting_in_place = 0;
      held_signal = 0;
      // A signal the program ignores stays ignored, and one it handles
      // itself stays its own.
      handlers_.install(stop_signal_during_export);
    }
    // The abandoned stages go once this one is made and locked, so that
    // from the first moment of the export to its last some stage of the
    // name is there to say that a set is on its way.
    remove_abandoned_stages(dir_, prefix_, base, stage_);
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
    {
      StopSignalsHeld held;
      remove_stage();
      if (stage_fd >= 0) ::close(stage_fd);
      stage_fd = -1;
      handlers_.restore();
    }
    if (current == this) current = nullptr;
  }
  StagedExport(const StagedExport&) = delete;
  StagedExport& operator=(const StagedExport&) = delete;

  // Where a product named `path` is written meanwhile.
  std::string staged(const std::string& path) const { return stage_ + "/" + strip_directory(path); }

  // Puts every staged file in place and removes the frame files of an
  // earlier export under `base` that this one has not written (those of
  // frames past the new movie's end, or drawings numbered otherwise), which
  // quilmar would otherwise read as part of the movie.  The earlier events
  // text and polygon movie go first; then the frame files and the video are
  // put in place and the earlier frame files removed; the new polygon movie
  // and then the events text, the last file the export writes, are put in
  // place after all the rest, so that one who waits for the events text
  // finds the other files as they stay, and a set without it is known to
  // be incomplete.
  void commit(const std::string& base) {
    const std::string base_name = strip_directory(base);
    const std::string events = base_name + "-events.text", movie = base_name + ".polygon-movie";
    std::vector<std::string> written = names_in(stage_);
    // A name taken by a directory fails the export before anything is put
    // in place.
    std::vector<Place> places;
    for (const std::string& name : written) {
      struct stat there;
      if (::stat((prefix_ + name).c_str(), &there) == 0 && S_ISDIR(there.st_mode))
        export_failed("", EISDIR, prefix_ + name);
      places.push_back(place_of(name));
    }
    // The polygon movie and the events text at the end, in this order.
    auto rank = [&](const Place& p) { return p.name == events ? 2 : p.name == movie ? 1 : 0; };
    std::stable_sort(places.begin(), places.end(), [&](const Place& a, const Place& b) { return rank(a) < rank(b); });
    const auto last = std::find_if(places.begin(), places.end(), [&](const Place& p) { return rank(p) > 0; });
    const std::set<std::string> kept(written.begin(), written.end());
    {
      StopSignalsHeld held;
      putting_in_place = 1;
      for (const std::string& name : {events, movie}) {
        const Place earlier = place_of(name);
        if (earlier.exists && !earlier.directory) ::unlink(earlier.to.c_str());
      }
      for (auto p = places.begin(); p != last; ++p) put_in_place(*p);
      for (const std::string& name : names_in(dir_))
        if (!kept.count(name) && frame_file_p(name, base_name)) ::unlink((prefix_ + name).c_str());
      for (auto p = last; p != places.end(); ++p) put_in_place(*p);
      remove_stage();
      putting_in_place = 0;
    }
    // A signal that came meanwhile on another thread takes its course now
    // (one that came on this one has done so as the signals were let go).
    if (const int sig = held_signal) {
      held_signal = 0;
      ::raise(sig);
    }
  }

 private:
  // Where the staged file `name` goes: beside the stage, or, for a link
  // there, the file it names; and the mode it keeps.
  struct Place {
    std::string name, to;
    bool exists = false, directory = false;
    mode_t mode = 0;
  };
  Place place_of(const std::string& name) const {
    Place p{name, prefix_ + name};
    struct stat old;
    if (::lstat(p.to.c_str(), &old) != 0) return p;
    if (S_ISLNK(old.st_mode)) {
      // A link is followed: the file it names is replaced.
      char* real = ::realpath(p.to.c_str(), nullptr);
      if (real == nullptr) return p;
      p.to = real;
      std::free(real);
      if (::stat(p.to.c_str(), &old) != 0) return p;
    }
    p.exists = true;
    p.directory = S_ISDIR(old.st_mode);
    p.mode = old.st_mode & 07777;
    return p;
  }

  // Renames the staged file over its place, keeping the mode of the file
  // it replaces.
  void put_in_place(const Place& p) {
    const std::string from = stage_ + "/" + p.name;
    if (p.exists) ::chmod(from.c_str(), p.mode);
    if (::rename(from.c_str(), p.to.c_str()) != 0) {
      const int e = errno;
      putting_in_place = 0;
      export_failed("", e, p.to);
    }
  }

  // A file that cannot be made or written is shown under the name the user
  // gave, and the command is abandoned (FileNameErrorsShown).
  static void file_error_shown(std::string_view, std::string_view text) {
    if (runtime_error_kind() != ErrorKind::kFile) return;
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
  StopSignalHandlers handlers_;
};

}  // namespace

void postscript_command(Analysis& analysis) {
  message("");
  require_movie_mode();
  if (!pathname) refuse("No pathname");
  if (!analysis.models) models_command(analysis);
  const PolygonMovie& movie = require_movie(analysis).polygons;
  const marlib::MovieModels& chosen = *analysis.models;
  FileNameErrorsShown shown;
  StagedExport stage(*pathname);
  const std::string path = stage.staged(*pathname);
  const std::string base = strip_extension(path);
  const int n = int(movie.size());
  frames_to_video_file(start, start + n, replace_extension(path, "Jpeg"), "Jpeg");
  write_object_to_file(polygon_movie_to_value(movie), replace_extension(path, "polygon-movie"));
  marlib::MovieModels preferred(std::size_t(n) > 0 ? std::size_t(n) : 0);
  const marlib::StabilityOptions options = marlib::current_options();
  const marlib::SearchSwitches& switches = options.switches;
  for (int f = 0; f < n; ++f) {
    preferred[std::size_t(f)] =
        marlib::forward_simplified_minimal_polygon_kinematic_models(movie[std::size_t(f)], options,
                                                                    marlib::kinematic_models_cache);
    if (preferred[std::size_t(f)].empty()) panic("No preferred models");
  }
  marlib::MovieModels more(preferred.size());
  if (!switches.twice) {
    for (std::size_t f = 0; f < preferred.size(); ++f) more[f] = marlib::cardinality_circumscription(preferred[f]);
  } else {
    marlib::MovieModels first_pass = marlib::temporal_circumscription(preferred, switches);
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
    const PolygonFrame& P = movie[std::size_t(f)];
    const ModelList& A = preferred[std::size_t(f)];
    const ModelList& B = more[std::size_t(f)];
    const KinematicModel& m = chosen[std::size_t(f)].front();
    const int slot = start + f;
    const Ppm image = marlib::meteor_frame_to_ppm(slot), code = marlib::meteor_code_frame_to_ppm(slot);
    write_ppm(image, frame_file_name(base, f, "image"));
    write_ppm(code, frame_file_name(base, f, "code"));
    marlib::polygons_to_postscript(P, frame_file_name(base, f, "polygons"));
    write_object_to_file(models_file_value(P, A), replace_extension(frame_file_name(base, f, "preferred-models"), "kgp"));
    for (std::size_t j = 0; j < A.size(); ++j)
      marlib::kinematic_model_to_postscript(P, A[j], frame_file_name(base, f, "preferred-model-" + std::to_string(j)),
                                            marlib::width, marlib::height, switches);
    write_object_to_file(models_file_value(P, B),
                         replace_extension(frame_file_name(base, f, "more-preferred-models"), "kgp"));
    for (std::size_t j = 0; j < B.size(); ++j) {
      Value index = new_indexing_p ? index_in(A, B[j]) : Value(long(j));
      marlib::kinematic_model_to_postscript(
          P, B[j], frame_file_name(base, f, "more-preferred-model-" + write_to_string(index)), marlib::width,
          marlib::height, switches);
    }
    write_object_to_file(models_file_value(P, ModelList{m}),
                         replace_extension(frame_file_name(base, f, "most-preferred-model"), "kgp"));
    marlib::kinematic_model_to_postscript(
        P, m,
        new_indexing_p ? frame_file_name(base, f, "most-preferred-model-" + write_to_string(index_in(A, m)))
                       : frame_file_name(base, f, "most-preferred-model"),
        marlib::width, marlib::height, switches);
    write_ppm(marlib::kinematic_model_to_ppm(true, code, P, nullptr, switches), frame_file_name(base, f, "code-and-polygons"));
    write_ppm(marlib::kinematic_model_to_ppm(true, code, P, &m, switches),
              frame_file_name(base, f, "code-and-most-preferred-model"));
    write_ppm(marlib::kinematic_model_to_ppm(false, image, P, nullptr, switches), frame_file_name(base, f, "image-and-polygons"));
    write_ppm(marlib::kinematic_model_to_ppm(false, image, P, &m, switches),
              frame_file_name(base, f, "image-and-most-preferred-model"));
  }
  std::vector<Value> lines;
  for (const std::string& l : events) lines.push_back(Value(l));
  write_file(list_from(lines), replace_extension(format_to_string("~a-events", {Value(base)}), "text"));
  stage.commit(strip_extension(*pathname));
}

}  // namespace ostrel
