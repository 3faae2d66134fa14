/*
 * Defines the services a compute server answers and the checks on their arguments. DOWNLOAD!
 * converts a movie with its models, contacts and relation tables into globals, and OCCURRENCES-OF
 * then evaluates expressions against that state, so a download has to come first. SET-PARAMETERS!
 * changes the globals that steer the computations. Arguments come as untyped values, so each
 * handler tests their form, and a failed test leaves the handler through refuse with a message
 * naming the service.
 */
#include "ostrel/services.h"

#include <cmath>
#include <string>

#include "core/error.h"
#include "core/printer.h"
#include "events/allen.h"
#include "events/expression.h"
#include "events/interval.h"
#include "events/primitives.h"
#include "events/series.h"
#include "events/compute_services.h"
#include "geometry/point.h"
#include "models/parameters.h"
#include "ostrel/model_service.h"
#include "recognition/road.h"
#include "recognition/servers.h"
#include "remote/server.h"
#include "stability/kinematic.h"

namespace ostrel {

using namespace caldrakit;
using namespace marlib;

namespace {

// Does not return, so code after a failed check may rely on what the check established.
[[noreturn]] void refuse(const char* service, const std::string& what) {
  runtime_error_message(ErrorKind::kOther, service, what);
}

// The table must be objects by objects by frames: 3 objects over 20 frames need 3 rows of 3
// series, each 20 long. For a movie without frames it must be empty.
void check_table(const RelationTable& t, std::size_t objects, std::size_t frames, const char* name) {
  bool ok = t.size() == objects;
  for (const auto& row : t) {
    if (row.size() != objects) ok = false;
    for (const auto& series : row)
      if (series.size() != frames) ok = false;
  }
  if (!ok) refuse("DOWNLOAD!", std::string("The ") + name + " table does not fit the movie");
}

// The movie, its models, contacts and tables must describe one movie: the
// same objects in every frame, a model list per frame whose chosen model
// fits the frame's contacts, and tables over those objects and frames.
void check_movie_data() {
  const std::size_t frames = polygon_movie.size();
  // The first frame sets the object count that the other frames and the tables are held to; a
  // movie without frames counts as having no objects.
  const std::size_t objects = frames ? polygon_movie[0].size() : 0;
  for (const PolygonFrame& f : polygon_movie)
    if (f.size() != objects) refuse("DOWNLOAD!", "The frames of the movie differ in their objects");
  // Models beyond the last frame are accepted and not looked at, while the contacts must match the
  // frame count exactly.
  if (kinematic_models.size() < frames) refuse("DOWNLOAD!", "The movie has more frames than models");
  if (contacts_.size() != frames) refuse("DOWNLOAD!", "The contacts do not fit the movie");
  for (std::size_t t = 0; t < frames; ++t) {
    if (kinematic_models[t].empty()) refuse("DOWNLOAD!", "A frame has no model");
    // The contacts come before the model, which is then checked against their number. Only the
    // first model of each frame is examined.
    check_request_contacts(contacts_[t], objects, "DOWNLOAD!");
    check_request_model(kinematic_models[t].front(), objects, contacts_[t].size(), "DOWNLOAD!");
  }
  check_table(supports_p, objects, frames, "supports");
  check_table(contacts_p, objects, frames, "contacts");
  check_table(attached_p, objects, frames, "attached");
}

// Tests the nesting of an argument before relation_table_from_value converts it. The entries of
// the innermost vectors are not examined here.
void check_vector_table(const Value& v, const char* name) {
  if (!vector_p(v)) refuse("DOWNLOAD!", std::string("The ") + name + " table is not a vector");
  for (const Value& row : vector_elements(v)) {
    if (!vector_p(row)) refuse("DOWNLOAD!", std::string("The ") + name + " table is not a vector of vectors");
    for (const Value& series : vector_elements(row))
      if (!vector_p(series)) refuse("DOWNLOAD!", std::string("The ") + name + " table is not three levels deep");
  }
}

// Whether a DOWNLOAD! has given this server a movie to answer OCCURRENCES-OF
// over.
bool downloaded = false;

// Keeps a refusal's message short when the value is large: 250 printed characters become the first
// 200 and three dots.
std::string shown(const Value& v) {
  std::string s = write_to_string(v);
  if (s.size() > 200) s = s.substr(0, 200) + "...";
  return s;
}

}  // namespace

void library_services_startup() { recognition::startup(); }

void register_ostrel_services() {
  register_model_search_service();
  define_service("DOWNLOAD!", 6, [](std::span<const Value> a) {
    // These tests of form run before the first assignment, so an argument refused here leaves the
    // globals as they were.
    check_vector_table(a[3], "supports");
    check_vector_table(a[4], "contacts");
    check_vector_table(a[5], "attached");
    if (!vector_p(a[1])) refuse("DOWNLOAD!", "The models are not a vector over frames");
    if (!vector_p(a[2])) refuse("DOWNLOAD!", "The contacts are not a vector over frames");
    polygon_movie = polygon_movie_from_value(a[0]);
    kinematic_models = movie_models_from_value(a[1]);
    contacts_ = frame_contacts_from_value(a[2]);
    supports_p = relation_table_from_value(a[3]);
    contacts_p = relation_table_from_value(a[4]);
    attached_p = relation_table_from_value(a[5]);
    // Compares the globals with one another, so all six must be assigned by now.
    check_movie_data();
    downloaded = true;
    return kTrue;
  });
  define_service("OCCURRENCES-OF", 1, [](std::span<const Value> a) {
    if (!downloaded) refuse("OCCURRENCES-OF", "No movie has been downloaded: " + shown(a[0]));
    return occurrences_of_value(a[0]);
  });
  define_service("SET-PARAMETERS!", 5, [](std::span<const Value> a) {
    if (!string_p(a[2]) || !event_definition_set_name_p(string_chars(a[2])))
      refuse("SET-PARAMETERS!", "Unknown event definition set: " + shown(a[2]));
    if (!number_p(a[3])) refuse("SET-PARAMETERS!", "Delta is not a number: " + shown(a[3]));
    // Has to precede the test for an integer: the floor of infinity equals infinity, so an
    // infinite delta would pass that one.
    if (flonum_p(a[3]) && !std::isfinite(flonum_value(a[3])))
      refuse("SET-PARAMETERS!", "Delta is not finite: " + shown(a[3]));
    // The width of the frame filter, checked as the programs check their
    // -delta: an integral number within the range of frame numbers.
    if (flonum_p(a[3]) && std::floor(flonum_value(a[3])) != flonum_value(a[3]))
      refuse("SET-PARAMETERS!", "Delta is not an integer: " + write_to_string(a[3]));
    check_delta(a[3], "SET-PARAMETERS!");
    if (!number_p(a[4])) refuse("SET-PARAMETERS!", "Fuzz is not a number: " + shown(a[4]));
    // The programs take a fuzz of a non-negative integer, and send no other.
    if (!integer_p(a[4]) || integer_value(a[4]) < 0)
      refuse("SET-PARAMETERS!", "Fuzz is not a non-negative integer: " + shown(a[4]));
    // The assignments start only after every check has passed, so a refused request changes none
    // of the five parameters.
    fast_p = a[0].truthy();
    cheap_p = a[1].truthy();
    event_definition_set_name = a[2];
    delta = a[3];
    fuzz = a[4];
    return fuzz;
  });
}

}  // namespace ostrel
