#include "recognition/captured_movie.h"

#include "capture/correspondence.h"
#include "capture/tracker.h"
#include "images/pixel_stats.h"

namespace recognition {

using namespace caldrakit;

namespace {

// Point for point the same numbers, exact or not alike.
bool same_polygon(const Polygon& a, const Polygon& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k].x.v != b[k].x.v || a[k].x.exact != b[k].x.exact || a[k].y.v != b[k].y.v ||
        a[k].y.exact != b[k].y.exact)
      return false;
  return true;
}

}  // namespace

Value object_colours(const Value& hulled, int first_slot, const PolygonMovie& movie) {
  static const char* const names[5] = {"MOVING", "RED", "GREEN", "BLUE", "YELLOW"};
  // The per-frame table of (hulled polygon, code).
  std::vector<std::vector<std::pair<Polygon, int>>> table;
  for (std::size_t f = 0; f < vector_length(hulled); ++f) {
    std::vector<std::pair<Polygon, int>> entries;
    const Value& frame = vector_ref(hulled, long(f));
    for (std::size_t k = 0; k < vector_length(frame); ++k)
      entries.push_back({polygon_from_value(vector_ref(frame, long(k))),
                         marlib::get_object_colour(first_slot + int(f), int(k))});
    table.push_back(std::move(entries));
  }
  std::vector<Value> colours;
  const std::size_t frames = movie.size();
  const std::size_t objects = frames ? movie[0].size() : 0;
  for (std::size_t k = 0; k < objects; ++k) {
    std::vector<Value> codes;
    for (std::size_t f = 0; f < frames; ++f) {
      if (k >= movie[f].size()) continue;
      for (const auto& [polygon, code] : table[f])
        if (same_polygon(polygon, movie[f][k])) {
          codes.push_back(Value(code));
          break;
        }
    }
    Value code = marlib::mode(list_from(codes));
    long c = integer_value(code);
    colours.push_back(c >= 0 && c < 5 ? intern(names[c]) : code);
  }
  return make_vector(std::move(colours));
}

Movie captured_movie(const Value& tracked, int first_slot, const Correspondence& c) {
  // Hulls, then one object order over the whole movie: the correspondence
  // takes a vector over frames of lists of polygon lists.
  Value hulled = marlib::convex_hull_of_polygon_movie(tracked);
  std::vector<Value> frames;
  for (const Value& f : vector_elements(hulled)) {
    std::vector<Value> polygons;
    for (const Value& p : vector_elements(f)) polygons.push_back(list_from(vector_elements(p)));
    frames.push_back(list_from(polygons));
  }
  Value corresponded = marlib::polygon_correspondence(
      make_vector(std::move(frames)), c.fill, c.x_weight, c.y_weight, c.a_weight, c.threshold);
  Movie movie;
  for (const Value& f : vector_elements(corresponded)) movie.polygons.push_back(polygon_frame_from_value(f));
  movie.colours = object_colours(hulled, first_slot, movie.polygons);
  return movie;
}

}  // namespace recognition
