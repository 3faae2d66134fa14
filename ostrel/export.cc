// The Postscript command: every product of the movie under analysis, in a
// fixed order of files.
#include "ostrel/export.h"

#include <cstring>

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
#include "models/model_ppm.h"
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

}  // namespace

void postscript_command() {
  message("");
  require_movie_mode();
  if (!pathname) refuse("No pathname");
  if (!kinematic_models_p) models_command();
  FileNameErrorsShown shown;
  const std::string& path = *pathname;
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
}

}  // namespace ostrel
