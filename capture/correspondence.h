// Polygon clean-up and frame-to-frame correspondence: from the tracker's
// frames of objects in no particular order to a movie in which element k of
// every frame is the same object.
//
// Clean-up replaces every polygon by its convex hull with near-coincident
// and collinear vertices removed.  The correspondence links each object to
// its most similar object of the previous frame, strings the links into
// chains, joins chains across short gaps, keeps the chains that span the
// movie and lines them up; it is generic over the objects and their cost,
// with forms for polygons, ellipses and ellipses with a hue.
//
// Movies of the clean-up are vectors of frames, frames vectors of polygons,
// polygons vectors of points.  Movies of the correspondence are vectors of
// frames, each frame a list of objects; the result shares the objects of
// the argument.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "core/num.h"
#include "core/record.h"
#include "core/value.h"
#include "geometry/point.h"

namespace marlib {

using caldrakit::Num;
using caldrakit::Value;
using caldrakit::Polygon;
using caldrakit::PolygonFrame;
using caldrakit::PolygonMovie;

// ---------------------------------------------------------------------------
// Normalisation of cost differences (set once; no operation changes them).

extern Num max_x;   // 320, the frame width
extern Num max_y;   // 240, the frame height
extern Num max_t;   // half-pi, orientation differences in radians
extern Num max_a;   // 120, the first semi-axis
extern Num max_b;   // 120, the second semi-axis
extern Num max_ap;  // 76,800, polygon areas (320 x 240)

// ---------------------------------------------------------------------------
// Records.

// A link of the correspondence: an object of one frame, the frame's index,
// the links of the previous and next frames that continue it (or #F), and a
// flag that nothing sets.
#define MARLIB_LINK_FIELDS(F, R)                                                                          \
  F(R, data, "data") F(R, position, "position") F(R, predecessor, "predecessor") F(R, successor, "successor") \
  F(R, synthetic_p, "synthetic?")
CALDRA_DEFINE_RECORD(link, "link", MARLIB_LINK_FIELDS)

// An ellipse with its hue in degrees (0 to 359), or #F for no hue.
#define MARLIB_COLOURED_ELLIPSE_FIELDS(F, R) F(R, colour, "colour") F(R, ellipse, "ellipse")
CALDRA_DEFINE_RECORD(coloured_ellipse, "coloured-ellipse", MARLIB_COLOURED_ELLIPSE_FIELDS)

// A link with that data and every other field #F.
Value make_empty_link(const Value& data);
// The list of the link, its successor, the successor's successor, ...
Value chain(const Value& link);
// #(colour x0 y0 t0 a b).
Value coloured_ellipse_to_vector(const Value& record);

// ---------------------------------------------------------------------------
// Clean-up.

// merge_collinear_edges(merge_close_vertices(hull, 3.0), 0.0), hull being
// the points convex-hull gives for the polygon's vertices, in its order.
Value convex_hull_of_polygon(const Value& polygon);
Value convex_hull_of_polygons(const Value& frame);
// A new movie of the same shape; the argument is not changed.
Value convex_hull_of_polygon_movie(const Value& movie);
// The typed clean-up, the same steps on typed vertices (the value forms
// above keep the argument's own point values).
Polygon convex_hull_of_polygon(const Polygon& polygon);
PolygonMovie convex_hull_of_polygon_movie(const PolygonMovie& movie);
// While 3 or more vertices remain, removes the first vertex that lies less
// than `length` from its cyclic successor and starts again.
Value merge_close_vertices(const Value& polygon, double length);
// While 3 or more vertices remain, removes the first middle vertex of three
// cyclically consecutive ones that touches the line through the other two
// within `tolerance`, and starts again.
Value merge_collinear_edges(const Value& polygon, double tolerance);

// ---------------------------------------------------------------------------
// Costs.

// The centroid of the costs is stability's `centroid` (the mean of the
// vertices), which the console lists with the operations of this folder.
// The unsigned difference of two hues in degrees, 0 to 180.
double separation(double h1, double h2);

// Polygons as lists of vertices: the weighted squared shift of the
// centroids (as fractions of max_x and max_y) and change of area (of
// max_ap), divided by the sum of the weights.
double weighted_polygon_squared_distance(const Value& p1, const Value& p2, double wx, double wy, double wa);
double weighted_ellipse_squared_distance(const Value& e1, const Value& e2, double wx, double wy, double wt,
                                         double wa, double wb);
// weights: colour, x, y, orientation, first and second semi-axis.
double weighted_coloured_ellipse_squared_distance(const Value& c1, const Value& c2, const Value& weights);
// The sum over i of weights[i] * (differences[i](v1[i], v2[i]) / scales[i])^2
// divided by the sum of the weights; differences are procedures of two
// values returning a number.
double weighted_squared_distance(const Value& v1, const Value& v2, const Value& weights, const Value& scales,
                                 const Value& differences);

// ---------------------------------------------------------------------------
// Correspondence.

// The cost of the object at (frame a, index i) followed by (frame b, index
// j), a < b.
using ObjectCost = std::function<double(std::size_t a, std::size_t i, std::size_t b, std::size_t j)>;
// An object of the movie: its frame and its index in the frame.
struct ObjectRef {
  std::size_t frame, index;
  bool operator==(const ObjectRef&) const = default;
};
// The chains retained, each as the object standing in every frame (a gap or
// the extension repeats an object of another frame), in output order, for
// frames of the given object counts.
std::vector<std::vector<ObjectRef>> correspondence_chains(const std::vector<std::size_t>& counts, int fill,
                                                            const ObjectCost& cost, double threshold);

// The generic form on a movie: cost is called as cost(earlier, later).
Value correspondence(const Value& movie, int fill, const std::function<double(const Value&, const Value&)>& cost,
                     double threshold);
// cost a procedure value of two objects returning a number.
Value correspondence(const Value& movie, int fill, const Value& cost, double threshold);

Value polygon_correspondence(const Value& movie, int fill, double x_weight, double y_weight, double a_weight,
                             double threshold);
// The typed form: frames of typed polygons in, the movie in object order
// out (the objects copied), the same chains as the value form.
PolygonMovie polygon_correspondence(const PolygonMovie& movie, int fill, double x_weight, double y_weight,
                                    double a_weight, double threshold);
Value internal_correspondence(const Value& movie, int fill, double x_weight, double y_weight, double t_weight,
                              double a_weight, double b_weight, double threshold);
// The two movies have the same frames and lists of the same lengths; the
// result holds coloured-ellipse records.
Value colour_correspondence(const Value& ellipse_movie, const Value& colour_movie, int fill, const Value& weights,
                            double threshold);

}  // namespace marlib
