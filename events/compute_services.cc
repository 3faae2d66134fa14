#include "events/compute_services.h"

#include "core/error.h"
#include "events/expression.h"
#include "events/interval.h"
#include "events/primitives.h"
#include "models/parameters.h"
#include "remote/server.h"
#include "stability/contacts.h"

namespace marlib {

using namespace caldrakit;

namespace {

// Requests come from the network: every argument is checked for its shape
// and its bounds before the typed code sees it, and a fault is a run-time
// error naming the service (the server then ends with status 1).
[[noreturn]] void refuse(const char* service, const std::string& what) {
  runtime_error_message(ErrorKind::kOther, service, what);
}

}  // namespace

int request_index(const Value& v, std::size_t bound, const char* service, const char* what) {
  if (!integer_p(v) || integer_value(v) < 0 || std::size_t(integer_value(v)) >= bound)
    refuse(service, std::string(what) + " is not an index below " + std::to_string(bound) + ": " +
                        write_to_string(v).substr(0, 200));
  return int(integer_value(v));
}

void check_request_contacts(const ContactList& cs, std::size_t objects, const char* service) {
  for (const Contact& c : cs)
    if (c.i < 0 || c.j < 0 || std::size_t(c.i) >= objects || std::size_t(c.j) >= objects || c.i >= c.j)
      refuse(service, "A contact joins objects outside the frame: " + std::to_string(c.i) + " " +
                          std::to_string(c.j));
}

// A polygon model of a frame of `objects` objects and `contact_count`
// contacts.
void check_request_model(const KinematicModel& m, std::size_t objects, std::size_t contact_count, const char* service) {
  bool ok = !m.segment_model && m.ground_p.size() == objects && m.same_layer_p.size() == objects &&
            m.joint_i_p.size() == contact_count && m.joint_j_p.size() == contact_count &&
            m.joint_w_p.size() == contact_count;
  for (const BoolVector& row : m.same_layer_p)
    if (row.size() != objects) ok = false;
  if (!ok)
    refuse(service, "The model does not fit a frame of " + std::to_string(objects) + " objects and " +
                        std::to_string(contact_count) + " contacts");
}

PolygonFrame request_polygon_frame(const Value& v, const char* service) {
  PolygonFrame frame = polygon_frame_from_value(v);
  auto refuse_polygon = [&](const char* what, const Polygon& p) {
    refuse(service, std::string(what) + ": " + write_to_string(polygon_to_value(p)).substr(0, 200));
  };
  for (const Polygon& p : frame) {
    if (p.size() < 3) refuse_polygon("A polygon has fewer than three vertices", p);
    for (const Point& q : p)
      for (double c : {q.x.v, q.y.v})
        if (!polygon_coordinate_in_range(c))
          refuse_polygon("A polygon has a coordinate outside -32768 to 32767", p);
    // Twice the signed area, positive when the vertices run clockwise on the
    // screen (y grows downwards).  Exact for integer coordinates in range.
    double twice_area = 0.0;
    for (std::size_t k = 0; k < p.size(); ++k) {
      const Point& a = p[k];
      const Point& b = p[(k + 1) % p.size()];
      twice_area += a.x.v * b.y.v - b.x.v * a.y.v;
    }
    if (twice_area == 0.0) refuse_polygon("A polygon encloses no area", p);
    if (twice_area < 0.0) refuse_polygon("A polygon's vertices run counter-clockwise on the screen", p);
    // What the stability test would stop on, refused here as the rest.
    for (std::size_t k = 0; k < p.size(); ++k)
      if (p[k] == p[(k + 1) % p.size()]) refuse_polygon("A polygon has an edge of length zero", p);
    if (!polygon_triangulable_p(p)) refuse_polygon("A polygon's vertices are not in order", p);
  }
  return frame;
}

void events_startup() {
  static bool done = false;
  if (done) return;
  done = true;
  remote_startup();
  define_service("DOWNLOAD-CONTACTS!", 1, [](std::span<const Value> a) -> Value {
    if (!vector_p(a[0])) refuse("DOWNLOAD-CONTACTS!", "The contacts are not a vector over frames");
    return Value::boolean(download_contacts(frame_contacts_from_value(a[0])));
  });
  define_service("COMPUTE-SUPPORTS?", 5, [](std::span<const Value> a) -> Value {
    const char* service = "COMPUTE-SUPPORTS?";
    int frame = request_index(a[0], contacts_.size(), service, "The frame");
    PolygonFrame polygons = request_polygon_frame(a[3], service);
    int x = request_index(a[1], polygons.size(), service, "Object x");
    int y = request_index(a[2], polygons.size(), service, "Object y");
    KinematicModel model = kinematic_model_from_value(a[4]);
    check_request_contacts(contacts_[std::size_t(frame)], polygons.size(), service);
    check_request_model(model, polygons.size(), contacts_[std::size_t(frame)].size(), service);
    // A server answers under its own options.
    return Value::boolean(compute_supports_p(contacts_, frame, x, y, polygons, model, current_options()));
  });
}

Value occurrences_of_value(const Value& expression) { return interval_set_to_value(occurrences_of(expression)); }

}  // namespace marlib
