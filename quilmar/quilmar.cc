#include "quilmar/quilmar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/command_arguments.h"
#include "core/derived_names.h"
#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/list_accessors.h"
#include "events/allen.h"
#include "events/compute_services.h"
#include "events/expression.h"
#include "events/listing.h"
#include "events/series.h"
#include "images/image_size.h"
#include "events/primitives.h"
#include "models/parameters.h"
#include "recognition/road.h"
#include "stability/kinematic.h"
#include "stability/stable.h"

namespace marlib {

using namespace caldrakit;

namespace {

constexpr const char* usage_text =
    "~a [[-fast|-cheap]] [-event-definition-set-name type] [-delta #] [-fuzz #] [-movak2001] "
    "pathname";

}  // namespace

QuilmarOptions parse_quilmar_command_line(const std::vector<std::string>& args) {
  CommandArguments p(args, usage_text, "quilmar");
  QuilmarOptions o;
  bool set_name_given = false, delta_given = false, fuzz_given = false;
  while (true) {
    if (p.next >= args.size()) p.fail();
    const std::string& a = args[p.next++];
    if (a == "-fast") {
      if (o.fast || o.cheap) p.fail();
      o.fast = true;
    } else if (a == "-cheap") {
      if (o.fast || o.cheap) p.fail();
      o.cheap = true;
    } else if (a == "-event-definition-set-name") {
      p.once(set_name_given);
      o.set_name = p.argument();
    } else if (a == "-delta") {
      p.once(delta_given);
      o.delta = p.integer_argument();  // a negative width makes every frame true
    } else if (a == "-fuzz") {
      p.once(fuzz_given);
      o.fuzz = p.non_negative_integer_argument();
    } else if (a == "-movak2001") {
      p.once(o.movak2001);
    } else if (a == "-usage") {
      p.fail();
    } else {
      o.pathname = a;
      if (p.next < args.size()) p.fail();
      return o;
    }
  }
}

void settle_quilmar_parameters(QuilmarOptions& o) {
  if (o.movak2001) {
    o.fast = false;
    o.cheap = false;
    o.set_name = "movak2001";
    o.delta = Value(2);
    o.fuzz = Value(0);
    movak2001_bug_p = true;
  }
  width = 320;
  height = 240;
  fast_p = o.fast ? o.fast : o.cheap;
  cheap_p = o.cheap;
  if (!event_definition_set_name_p(o.set_name)) panic("Unknown event-defintion--set name");
  event_definition_set_name = Value(o.set_name);
  check_delta(o.delta, "DELTA");  // before any file is read
  delta = o.delta;
  fuzz = o.fuzz;
  kinematic_models_cache.clear();
}

std::string polygon_movie_pathname(const std::string& p) { return replace_extension(p, "polygon-movie"); }

std::string colours_pathname(const std::string& p) { return replace_extension(p, "colours"); }

// The names a run derives from the base are joined (derived_pathname), so
// that a base holding a "." keeps it and each frame has a file of its own.
std::string model_pathname(const std::string& p, int frame) {
  return derived_pathname(strip_extension(p), format_string("-~s-most-preferred-model", frame), "kgp");
}

std::string events_pathname(const std::string& p) { return derived_pathname(strip_extension(p), "-events", "text"); }

namespace {

std::string count_text(std::size_t n) { return std::to_string(n); }

// A value in a message: its text, cut short past 200 characters.
std::string shown(const Value& v) {
  std::string text = write_to_string(v);
  return text.size() > 200 ? text.substr(0, 200) + " ..." : text;
}

// A run-time error raised while a file is read, the file not yet named.
struct FileFault {
  ErrorKind kind;
  std::string op, message;
};

[[noreturn]] void raise_file_fault(std::string_view op, std::string_view message) {
  throw FileFault{runtime_error_kind(), std::string(op), std::string(message)};
}

// The fault `body` raises, if any: a run-time error (of these checks or of
// the library: the reader's, a conversion's) or a panic of the library over
// a value it cannot take, reported under `op`.  Nothing is written and the
// run goes on.
template <class F>
std::optional<FileFault> fault_of(const char* op, F&& body) {
  struct Scope {
    RuntimeErrorHandler previous = set_runtime_error_handler(raise_file_fault);
    bool panics = std::exchange(panic_p, false);
    ~Scope() {
      panic_p = panics;
      set_runtime_error_handler(previous);
    }
  };
  try {
    Scope scope;
    body();
  } catch (const FileFault& f) {
    return f;
  } catch (const InternalError& e) {
    return FileFault{ErrorKind::kOther, op, e.what()};
  }
  return std::nullopt;
}

// Runs `body`, which reads or checks what the file `name` holds; a fault
// inside it ends the run as that run-time error with the file named after
// the message: "***** OP message: "name"".
template <class F>
void about_file(const std::string& name, const char* op, F&& body) {
  if (std::optional<FileFault> fault = fault_of(op, body))
    runtime_error_message(fault->kind, fault->op, fault->message + ": " + write_to_string(Value(name)));
}

// A file that cannot be opened, or that is not a file: a failed system
// call, one line that names the file (no backtrace: nothing inside the
// program went wrong), status 1.
[[noreturn]] void refuse_file(const std::string& name, const std::string& why) {
  exit_with_text("***** FILENAME->FILE " + why + ": " + write_to_string(Value(name)) + "\n", 1);
}

using InputFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The file `name` opened for reading, or null (errno saying why) when it
// cannot be opened.  It is opened without waiting and must be a regular
// file: a FIFO or a device (a link to /dev/zero) would hold the run for
// ever or feed it without end, and is refused at once.
InputFile open_input(const std::string& name) {
  InputFile none(nullptr, &std::fclose);
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return none;
  auto refuse = [&](const std::string& why) {
    ::close(fd);
    refuse_file(name, why);
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) refuse(std::strerror(errno));
  if (const char* why = data_file_refusal(st.st_mode)) refuse(why);
  if (::fcntl(fd, F_SETFL, O_RDONLY) != 0) refuse(std::strerror(errno));
  std::FILE* f = ::fdopen(fd, "r");
  if (!f) refuse(std::strerror(errno));
  return InputFile(f, &std::fclose);
}

// The file `name`, which the run cannot go without.
InputFile open_required_input(const std::string& name) {
  InputFile f = open_input(name);
  if (!f) refuse_file(name, std::strerror(errno));
  return f;
}

// The file `name`, which the run may go without: null when there is no
// such file.  Any other failure (no permission to read it, a link to
// nothing or a loop of links, which the user put there to be read) is
// refused as that of a file the run needs.
InputFile open_optional_input(const std::string& name) {
  InputFile f = open_input(name);
  if (f) return f;
  const int error = errno;
  struct stat st;
  if (error != ENOENT || ::lstat(name.c_str(), &st) == 0) refuse_file(name, std::strerror(error));
  return f;
}

// The one value a file holds: after it, only white space and comments.
Value read_only_object(InputFile f, const std::string& name, const char* op) {
  FileIStream in(f.get());
  Value v;
  about_file(name, op, [&] { v = read(in); });
  bool more = false;
  for (int c = in.peek(); c != -1; c = in.peek()) {
    if (c == ';') {
      while (c != -1 && c != '\n') c = in.get();
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      in.get();
    } else {
      more = true;
      break;
    }
  }
  if (more) runtime_error(op, "The file ~s holds more than one value", Value(name));
  return v;
}

// The polygon movie as the file holds it: a vector of frames, each a list
// of polygons, each polygon a vector (or a list) of points, each point a
// vector of two numbers from -32768 to 32767, the tracker's range, which
// the compute servers hold their requests to as well.
void check_movie_value(const Value& movie) {
  auto fault = [](const std::string& text) { runtime_error_message(ErrorKind::kOther, "READ-MOVIE", text); };
  if (!vector_p(movie)) fault("The polygon movie is not a vector of frames: " + shown(movie));
  const std::vector<Value>& frames = vector_elements(movie);
  if (frames.empty()) fault("The polygon movie has no frames");
  for (std::size_t t = 0; t < frames.size(); ++t) {
    const std::string frame = "frame " + count_text(t);
    if (!list_p(frames[t])) fault("Frame " + count_text(t) + " is not a list of polygons: " + shown(frames[t]));
    std::size_t k = 0;
    for (Value rest = frames[t]; pair_p(rest); rest = cdr(rest), ++k) {
      const Value& polygon = car(rest);
      const std::string object = "Object " + count_text(k) + " of " + frame;
      std::vector<Value> points;
      if (vector_p(polygon))
        points = vector_elements(polygon);
      else if (list_p(polygon))
        points = list_to_vector(polygon);
      else
        fault(object + " is not a polygon (a vector of points): " + shown(polygon));
      if (points.empty()) fault(object + " has no vertices: " + shown(polygon));
      for (std::size_t v = 0; v < points.size(); ++v) {
        const Value& point = points[v];
        const std::string vertex = "Vertex " + count_text(v) + " of object " + count_text(k) + " of " + frame;
        if (!vector_p(point) || vector_length(point) != 2 || !number_p(vector_ref(point, 0)) ||
            !number_p(vector_ref(point, 1)))
          fault(vertex + " is not a point (a vector of two numbers): " + shown(point));
        for (std::size_t c = 0; c < 2; ++c)
          if (!polygon_coordinate_in_range(number_value(vector_ref(point, c))))
            fault(vertex + " has a coordinate outside -32768 to 32767: " + shown(point));
      }
    }
  }
}

// The movie taken apart: no polygon has an edge of length zero, and no
// frame has fewer objects than frame 0, whose objects the listing names.
void check_movie(const PolygonMovie& movie) {
  auto fault = [](const std::string& text) { runtime_error_message(ErrorKind::kOther, "READ-MOVIE", text); };
  for (std::size_t t = 0; t < movie.size(); ++t) {
    if (movie[t].size() < movie[0].size())
      fault("Frame " + count_text(t) + " has " + count_text(movie[t].size()) + " objects, frame 0 has " +
            count_text(movie[0].size()));
    for (std::size_t k = 0; k < movie[t].size(); ++k) {
      const Polygon& p = movie[t][k];
      for (std::size_t v = 0; v < p.size(); ++v)
        if (p[v] == p[(v + 1) % p.size()])
          fault("Object " + count_text(k) + " of frame " + count_text(t) + " has an edge of length zero: " +
                shown(polygon_to_value(p)));
    }
  }
}

// The fields of a model record are vectors of #T and #F (the same-layer
// matrix a vector of such rows): any other entry is a fault of the file,
// not a true one.  A model of line segments, whose joint fields are
// matrices, is said to be one.
void check_model_value(const Value& model, int t) {
  auto fault = [t](const std::string& what, const std::string& text) {
    runtime_error_message(ErrorKind::kOther, "READ-MODELS",
        "The " + what + " of the model of frame " + std::to_string(t) + " " + text);
  };
  // `where`: "" for a vector, " in row R" for a row of the matrix.
  auto check_entries = [&](const Value& field, const std::string& what, const std::string& where) {
    if (!vector_p(field))
      fault(what, (where.empty() ? "is" : "has" + where.substr(3) + ", which is") + " not a vector of #T and #F: " +
                      shown(field));
    const std::vector<Value>& entries = vector_elements(field);
    for (std::size_t k = 0; k < entries.size(); ++k)
      if (!boolean_p(entries[k]))
        fault(what, "holds " + shown(entries[k]) + where + " as entry " + count_text(k) +
                        ", which is neither #T nor #F");
  };
  const Value& same_layer = vector_ref(model, 1);
  if (!vector_p(same_layer)) fault("same-layer matrix", "is not a vector of rows of #T and #F: " + shown(same_layer));
  const std::vector<Value>& rows = vector_elements(same_layer);
  for (std::size_t r = 0; r < rows.size(); ++r) check_entries(rows[r], "same-layer matrix", " in row " + count_text(r));
  static const char* const joints[] = {"joint-i vector", "joint-j vector", "joint-w vector"};
  for (std::size_t f = 0; f < 3; ++f) {
    const Value& field = vector_ref(model, 2 + f);
    if (vector_p(field) && vector_length(field) > 0 && vector_p(vector_ref(field, 0)))
      runtime_error("READ-MODELS", "The model of frame ~s is one of line segments", Value(t));
  }
  for (std::size_t f = 0; f < 3; ++f) check_entries(vector_ref(model, 2 + f), joints[f], "");
  check_entries(vector_ref(model, 5), "ground vector", "");
}

// The chosen model of frame t must be one over the frame's objects and over
// the contacts that this run's -fast or -cheap option finds in it; a model
// saved by a run with the other option has its joints over other contacts.
// Its same-layer matrix is one of layers: true only above the diagonal, and
// transitive.  `same_polygons`: the model file's polygons are those of the
// frame.
void check_model_fits_frame(const KinematicModel& model, int t, bool same_polygons) {
  const PolygonFrame& frame = polygon_movie[t];
  auto fault = [t](const std::string& text) {
    runtime_error_message(ErrorKind::kOther, "READ-MODELS", format_string(text, Value(t)));
  };
  if (model.ground_p.size() != frame.size())
    fault("The model of frame ~s is one of " + count_text(model.ground_p.size()) + " objects, the frame has " +
          count_text(frame.size()));
  for (std::size_t r = 0; r <= model.same_layer_p.size() && r < frame.size(); ++r)
    if (r == model.same_layer_p.size() || model.same_layer_p[r].size() < frame.size())
      fault("The same-layer matrix of the model of frame ~s has no entry for objects " + count_text(r) + " and " +
            count_text(frame.size() - 1));
  if (model.same_layer_p.size() > frame.size())
    fault("The same-layer matrix of the model of frame ~s has " + count_text(model.same_layer_p.size()) +
          " rows, the frame has " + count_text(frame.size()) + " objects");
  for (std::size_t r = 0; r < model.same_layer_p.size(); ++r)
    if (model.same_layer_p[r].size() > frame.size())
      fault("The same-layer matrix of the model of frame ~s has " + count_text(model.same_layer_p[r].size()) +
            " entries in row " + count_text(r) + ", the frame has " + count_text(frame.size()) + " objects");
  const BoolMatrix& layers = model.same_layer_p;
  const std::size_t n = layers.size();
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b <= a; ++b)
      if (layers[a][b])
        fault("The same-layer matrix of the model of frame ~s holds #T on or below its diagonal, in row " +
              count_text(a) + " as entry " + count_text(b));
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t b = 0; b < c; ++b)
      for (std::size_t a = 0; a < b; ++a)
        if (layers[a][b] + layers[a][c] + layers[b][c] == 2)
          fault("The same-layer matrix of the model of frame ~s is not transitive: of objects " + count_text(a) + ", " +
                count_text(b) + " and " + count_text(c) + ", two pairs share a layer and the third does not");
  auto over = [&model](std::size_t contacts) {
    return model.joint_i_p.size() == contacts && model.joint_j_p.size() == contacts &&
           model.joint_w_p.size() == contacts;
  };
  const std::size_t contacts = all_contacts(frame, epsilon2, fast_p).size();
  if (over(contacts)) return;
  std::size_t joints = model.joint_i_p.size();
  for (const BoolVector* v : {&model.joint_i_p, &model.joint_j_p, &model.joint_w_p})
    if (v->size() != contacts) {
      joints = v->size();
      break;
    }
  std::string found = "The model of frame ~s has joints over " + count_text(joints) + " contacts, the frame has " +
                      count_text(contacts);
  const std::size_t other = all_contacts(frame, epsilon2, !fast_p).size();
  if (!same_polygons)
    found += " (the polygons of the model file are not those of frame " + std::to_string(t) + " of the movie)";
  else if (over(other))
    found += fast_p ? " (the models were made without -fast or -cheap, this run has one of them)"
                    : " (the models were made with -fast or -cheap, this run has neither)";
  fault(found);
}

// Whether a model file's list of polygons is the frame's, point for point.
bool same_polygons(const Value& polygons, const PolygonFrame& frame) {
  std::size_t n = 0;
  for (Value p = polygons; pair_p(p); p = cdr(p), ++n) {
    if (n >= frame.size() || !vector_p(car(p)) || vector_length(car(p)) != frame[n].size()) return false;
    for (std::size_t k = 0; k < frame[n].size(); ++k) {
      const Value& point = vector_ref(car(p), k);
      if (!vector_p(point) || vector_length(point) != 2 || !number_p(vector_ref(point, 0)) ||
          !number_p(vector_ref(point, 1)) || number_value(vector_ref(point, 0)) != frame[n][k].x.v ||
          number_value(vector_ref(point, 1)) != frame[n][k].y.v)
        return false;
    }
  }
  return n == frame.size();
}

// The colours file names every object of the movie, element k object k.
void check_colours_fit_movie(const std::string& name) {
  std::size_t objects = 0;
  for (const PolygonFrame& frame : polygon_movie) objects = std::max(objects, frame.size());
  if (!vector_p(colours))
    runtime_error("READ-COLOURS", "The colours file ~s holds no vector of object names", Value(name));
  const std::size_t named = vector_length(colours);
  // Each entry names its object in the events text: one of the colour
  // classes the capture gives objects.
  static const Value classes[] = {intern("MOVING"), intern("RED"), intern("GREEN"), intern("BLUE"), intern("YELLOW")};
  for (std::size_t k = 0; k < named; ++k) {
    const Value& entry = vector_ref(colours, k);
    if (std::none_of(std::begin(classes), std::end(classes), [&](const Value& c) { return eq_p(entry, c); }))
      runtime_error("READ-COLOURS",
                    "The colours file ~s holds ~a as entry ~a, which is none of MOVING, RED, GREEN, BLUE and YELLOW",
                    Value(name), Value(shown(entry)), Value(count_text(k)));
  }
  if (named < objects)
    runtime_error("READ-COLOURS", "The colours file ~s names " + count_text(named) +
                                      (named == 1 ? " object" : " objects") + ", the movie has " + count_text(objects),
                  Value(name));
}

void read_inputs(const std::string& pathname) {
  const std::string movie_file = polygon_movie_pathname(pathname);
  const Value movie = read_only_object(open_required_input(movie_file), movie_file, "READ-MOVIE");
  about_file(movie_file, "READ-MOVIE", [&] {
    check_movie_value(movie);
    polygon_movie = caldrakit::polygon_movie_from_value(movie);
    check_movie(polygon_movie);
  });
  colours = kFalse;
  std::string colours_file = colours_pathname(pathname);
  if (InputFile f = open_optional_input(colours_file)) {
    colours = read_only_object(std::move(f), colours_file, "READ-COLOURS");
    check_colours_fit_movie(colours_file);
  }
  event_tables.colours = colours;  // the names its listing gives the objects
  // The model file of every frame of the movie, and of no frame past its
  // last.  Only the first model of each frame's list is taken: it is the
  // frame's chosen model.
  kinematic_models.clear();
  const int frames = int(polygon_movie.size());
  for (int i = 0; i < frames; ++i) {
    std::string name = model_pathname(pathname, i);
    InputFile f = open_required_input(name);
    Value contents = read_only_object(std::move(f), name, "READ-MODELS");
    std::vector<KinematicModel> chosen;
    about_file(name, "READ-MODELS", [&] {
      if (!list_p(contents) || length(contents) < 2) runtime_error("READ-MODELS", "Not a list of polygons and models");
      const Value& models = second(contents);
      if (!pair_p(models)) {
        if (null_p(models)) runtime_error("READ-MODELS", "The model list of frame ~s is empty", Value(i));
        runtime_error("READ-MODELS", "Not a list of polygons and models");
      }
      const Value& model = car(models);
      static const Value record_type = intern("KINEMATIC-MODEL");
      if (!vector_p(model) || vector_length(model) != 6 || vector_ref(model, 0) != record_type)
        runtime_error("READ-MODELS", "The model of frame ~s is not a KINEMATIC-MODEL record of five fields", Value(i));
      check_model_value(model, i);
      chosen.push_back(kinematic_model_from_value(model));
      check_model_fits_frame(chosen.front(), i, same_polygons(first(contents), polygon_movie[std::size_t(i)]));
    });
    kinematic_models.push_back(std::move(chosen));
  }
}

// precompute!, with a fault of the stability test over what the files
// hold (polygons it cannot triangulate, polygons on one layer that cross)
// reported as a run-time error that names the files: the frame's, found by
// going over the frames one at a time, or the movie's when no frame alone
// shows the fault.
void precompute_naming_inputs(const std::string& pathname) {
  std::optional<FileFault> fault = fault_of("PRECOMPUTE!", [] { precompute(event_tables, current_options()); });
  if (!fault) return;
  const std::string movie_file = write_to_string(Value(polygon_movie_pathname(pathname)));
  std::string where = "the movie " + movie_file + " and its model files";
  const PolygonMovie movie = polygon_movie;
  const MovieModels models = kinematic_models;
  for (std::size_t t = 0; t < movie.size(); ++t) {
    auto frame_alone = [&] {
      recognition::make_relations(PolygonMovie{movie[t]}, colours, MovieModels{models[t]}, current_options());
    };
    if (std::optional<FileFault> alone = fault_of("PRECOMPUTE!", frame_alone)) {
      fault = alone;
      where = "frame " + count_text(t) + " of " + movie_file + " under the model of " +
              write_to_string(Value(model_pathname(pathname, int(t))));
      break;
    }
  }
  runtime_error_message(fault->kind, fault->op, fault->message + ": " + where);
}

}  // namespace

void read_quilmar_inputs(const std::string& pathname) { read_inputs(pathname); }

int quilmar_main(const std::vector<std::string>& args) {
  QuilmarOptions options = parse_quilmar_command_line(args);
  settle_quilmar_parameters(options);
  const std::string& pathname = options.pathname;
  std::string output = events_pathname(pathname);  // refuses "-" before anything is read
  // Nor is anything read, or computed, for an events text that could not
  // be written (or, a FIFO, would hold the run at its end for ever).
  if (std::string why = output_file_refusal(output); !why.empty()) refuse_file(output, why);
  read_inputs(pathname);
  // The listing keeps results that grow with the movie, as their number
  // does; a budget that did not grow with it would have a long movie's
  // results computed again and again.  The default holds those of movies
  // of up to 8,192 frames.
  const std::size_t per_frame = std::size_t(4) << 10;
  occurrences_cache_budget = std::max(occurrences_cache_budget, per_frame * polygon_movie.size());
  precompute_naming_inputs(pathname);
  write_file_atomically(output, [](OStream& out) {
    recognition::write_events(event_tables, current_switches(), current_event_switches(), [&](const std::string& line) {
      out.put(line);
      out.put('\n');
    });
  });
  return 0;
}

}  // namespace marlib
