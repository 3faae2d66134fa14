/*
 * Turns the tracker's polygons into a movie in one object order, with a colour for each object.
 * The polygons are hulled and the hulls put in order by the correspondence. Each ordered polygon
 * is then traced back to its hull by exact comparison, because the place in the hulled frame is
 * what indexes the tracker's colour codes.
 */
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
  // Order counts too: the same vertices listed from another starting point compare as different.
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k].x.v != b[k].x.v || a[k].x.exact != b[k].x.exact || a[k].y.v != b[k].y.v ||
        a[k].y.exact != b[k].y.exact)
      return false;
  return true;
}

// The tracker's movie: frames and polygons as vectors.
PolygonMovie tracked_movie(const Value& tracked) {
  PolygonMovie out;
  for (const Value& f : vector_elements(tracked)) {
    PolygonFrame frame;
    for (const Value& p : vector_elements(f)) frame.push_back(polygon_from_value(p));
    out.push_back(std::move(frame));
  }
  return out;
}

}  // namespace

Value object_colours(const PolygonMovie& hulled, int first_slot, const PolygonMovie& movie) {
  static const char* const names[5] = {"MOVING", "RED", "GREEN", "BLUE", "YELLOW"};
  // The tracker's code of every hulled polygon.
  std::vector<std::vector<int>> table;
  table.reserve(hulled.size());
  // With first_slot 3, frame 2 is read from slot 5, so the hulls must keep the tracker's object
  // order.
  for (std::size_t f = 0; f < hulled.size(); ++f) {
    std::vector<int> codes;
    codes.reserve(hulled[f].size());
    for (std::size_t k = 0; k < hulled[f].size(); ++k)
      codes.push_back(marlib::get_object_colour(first_slot + int(f), int(k)));
    table.push_back(std::move(codes));
  }
  std::vector<Value> colours;
  const std::size_t frames = movie.size();
  // Frame 0 sets the number of objects; an empty movie gives an empty vector.
  const std::size_t objects = frames ? movie[0].size() : 0;
  for (std::size_t k = 0; k < objects; ++k) {
    std::vector<Value> codes;
    for (std::size_t f = 0; f < frames; ++f) {
      if (k >= movie[f].size()) continue;
      for (std::size_t j = 0; j < hulled[f].size(); ++j)
        if (same_polygon(hulled[f][j], movie[f][k])) {
          // The first equal hull decides when a frame holds duplicates; a polygon equal to none
          // adds no code.
          codes.push_back(Value(table[f][j]));
          break;
        }
    }
    Value code = marlib::mode(list_from(codes));
    long c = integer_value(code);
    // Code 1 becomes the symbol RED, while 7 lies outside the names and stays a number.
    colours.push_back(c >= 0 && c < 5 ? intern(names[c]) : code);
  }
  return make_vector(std::move(colours));
}

Movie captured_movie(const PolygonMovie& tracked, int first_slot, const Correspondence& c) {
  // Hulls, then one object order over the whole movie.
  PolygonMovie hulled = marlib::convex_hull_of_polygon_movie(tracked);
  Movie movie;
  movie.polygons = marlib::polygon_correspondence(hulled, c.fill, c.x_weight, c.y_weight, c.a_weight, c.threshold);
  movie.colours = object_colours(hulled, first_slot, movie.polygons);
  return movie;
}

Movie captured_movie(const Value& tracked, int first_slot, const Correspondence& c) {
  return captured_movie(tracked_movie(tracked), first_slot, c);
}

}  // namespace recognition
