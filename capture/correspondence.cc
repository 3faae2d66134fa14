// Polygon clean-up and frame-to-frame correspondence.
#include "capture/correspondence.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/error.h"
#include "core/globals.h"
#include "geometry/angles.h"
#include "geometry/ellipse.h"
#include "geometry/hull.h"
#include "geometry/point.h"
#include "geometry/vectors.h"
#include "stability/centroid.h"
#include "stability/tolerance.h"

namespace marlib {

using namespace caldrakit;

// Scales that bring the differences in the costs to comparable sizes before squaring. With max_x
// at 320, a shift of 32 counts as 0.1 and adds 0.01 times its weight. They are divisors, so none
// may be 0. The area scale 76800 is 320 times 240, and max_t is the largest difference two axes
// can have.
Num max_x = 320;
Num max_y = 240;
Num max_t = Num(caldrakit::half_pi);
Num max_a = 120;
Num max_b = 120;
Num max_ap = 76800;

// ---------------------------------------------------------------------------
// Records.

Value make_empty_link(const Value& data) { return make_link(data, kFalse, kFalse, kFalse, kFalse); }

// Follows the successors until one is false, and lists the links from the given one onward. A
// false argument gives an empty list. The successors must not form a ring, or the walk would not
// end.
Value chain(const Value& link) {
  std::vector<Value> links;
  for (Value l = link; l.truthy(); l = link_successor(l)) links.push_back(l);
  return list_from(links);
}

// The order colour, x0, y0, orientation, a, b matches the order of the weights in hued_cost. The
// colour is copied as it stands and may be false.
Value coloured_ellipse_to_vector(const Value& record) {
  Value e = coloured_ellipse_ellipse(record);
  return make_vector({coloured_ellipse_colour(record), ellipse_x0(e), ellipse_y0(e), ellipse_t0(e), ellipse_a(e),
                      ellipse_b(e)});
}

// ---------------------------------------------------------------------------
// Clean-up.

namespace {

// Hands back its own argument so that the check can sit inside a larger expression. The result is
// a reference to the caller's value and lives only as long as that does.
const Value& checked_vector(const Value& v, const char* op) {
  if (!vector_p(v)) runtime_error(op, "Argument is not a VECTOR: ~s", v);
  return v;
}

// A polygon's typed vertices and, for the value forms, their point values
// alongside (empty for the typed forms), removed together.
struct Vertices {
  // When values is filled, values[k] is the value that points[k] was read from. Tests use the
  // points, results use the values, so the two must keep the same length and order.
  Polygon points;
  std::vector<Value> values;
  explicit Vertices(Polygon ps) : points(std::move(ps)) {}
  // The loop reads the member and not the parameter, which has already been moved from.
  explicit Vertices(std::vector<Value> vs) : values(std::move(vs)) {
    points.reserve(values.size());
    for (const Value& v : values) points.push_back(point_from_value(v));
  }
  // Removes vertex k from both vectors. With the typed form there are no values to remove, and an
  // erase on the empty vector would be invalid.
  void erase(std::size_t k) {
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(k));
    if (!values.empty()) values.erase(values.begin() + static_cast<std::ptrdiff_t>(k));
  }
  std::size_t size() const { return points.size(); }
};

Vertices vertices_of(const Value& polygon) {
  return Vertices(vector_elements(checked_vector(polygon, "VECTOR-LENGTH")));
}

// Drops the first vertex of a close pair, then starts again from vertex 0, since the removal has
// made new neighbours. For (0,0), (1,0), (10,0), (10,10) and length 3, the first pair is 1 apart,
// so (0,0) goes; the remaining gaps are 9 or more and the walk stops. A distance equal to length
// is kept, and a polygon is not reduced below two vertices.
void merge_close(Vertices& p, double length) {
  for (bool removed = true; removed && p.size() >= 3;) {
    removed = false;
    const std::size_t n = p.size();
    for (std::size_t k = 0; k < n; ++k)
      if (distance(p.points[k], p.points[(k + 1) % n]).v < length) {
        p.erase(k);
        removed = true;
        break;
      }
  }
}

// Drops a vertex that touches the segment between its two neighbours, then starts over, because
// the neighbours now have a different segment beside them. As in merge_close, at least two
// vertices remain.
void merge_collinear(Vertices& p, double tolerance) {
  for (bool removed = true; removed && p.size() >= 3;) {
    removed = false;
    const std::size_t n = p.size();
    for (std::size_t k = 0; k < n; ++k) {
      // The walk tests vertex 1 first and vertex 0 last: with four vertices, k = 3 gives middle 0
      // between vertices 3 and 1.
      std::size_t middle = (k + 1) % n;
      if (point_touches_line_p(p.points[middle], LineSegment(p.points[k], p.points[(k + 2) % n]), tolerance)) {
        p.erase(middle);
        removed = true;
        break;
      }
    }
  }
}

// The hull's vertices cleaned: near-coincident ones first, then collinear.
void clean_hull(Vertices& hull) {
  merge_close(hull, 3.0);
  merge_collinear(hull, 0.0);
}

// The value form keeps the argument's own point values, in the order of the
// same walk as the typed form.
Value hull_of(const Value& polygon) {
  // The hull is computed on the point values themselves, passing through a list and back, so that
  // the result can return those values instead of new points.
  Vertices p(list_to_vector(convex_hull(list_from(vector_elements(checked_vector(polygon, "VECTOR-LENGTH"))))));
  clean_hull(p);
  return make_vector(std::move(p.values));
}

}  // namespace

// Works on a copy of the vertices, so the caller's vector keeps its length. The result is a new
// vector holding the remaining point values.
Value merge_close_vertices(const Value& polygon, double length) {
  Vertices p = vertices_of(polygon);
  merge_close(p, length);
  return make_vector(std::move(p.values));
}

Value merge_collinear_edges(const Value& polygon, double tolerance) {
  Vertices p = vertices_of(polygon);
  merge_collinear(p, tolerance);
  return make_vector(std::move(p.values));
}

Value convex_hull_of_polygon(const Value& polygon) { return hull_of(polygon); }

// Hulls are made polygon by polygon, so the result has as many polygons as the frame, in the same
// order.
Value convex_hull_of_polygons(const Value& frame) {
  std::vector<Value> out;
  for (const Value& p : vector_elements(checked_vector(frame, "VECTOR-LENGTH"))) out.push_back(hull_of(p));
  return make_vector(std::move(out));
}

Value convex_hull_of_polygon_movie(const Value& movie) {
  std::vector<Value> out;
  for (const Value& f : vector_elements(checked_vector(movie, "VECTOR-LENGTH"))) out.push_back(convex_hull_of_polygons(f));
  return make_vector(std::move(out));
}

Polygon convex_hull_of_polygon(const Polygon& polygon) {
  Vertices p(caldrakit::convex_hull(polygon));
  clean_hull(p);
  // The points are a member of a local, which a plain return would copy, so they are moved out
  // explicitly.
  return std::move(p.points);
}

PolygonMovie convex_hull_of_polygon_movie(const PolygonMovie& movie) {
  PolygonMovie out;
  out.reserve(movie.size());
  for (const PolygonFrame& f : movie) {
    PolygonFrame frame;
    frame.reserve(f.size());
    for (const Polygon& p : f) frame.push_back(convex_hull_of_polygon(p));
    out.push_back(std::move(frame));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Costs.

double separation(double h1, double h2) {
  // The arguments arrive in degrees while angle_separation works in radians, hence the conversion
  // on the way in and out.
  return angle_separation(h1 * (pi / 180.0), h2 * (pi / 180.0)) * (180.0 / pi);
}

namespace {

// What the polygon cost looks at: the centroid and the area.
struct PolygonShape {
  // Plain doubles, so a shape computed once for a polygon can be compared cheaply with many
  // others.
  double x, y, area;
};

// The triangle's area by Heron's formula, the product under the root
// clamped at 0.0, in the operations and the kinds of numbers of the generic
// form (models' debugging_hero).
Num heron(const Point& p1, const Point& p2, const Point& p3) {
  // For sides 3, 4 and 5, s is 6 and the product 6 * 3 * 2 * 1 = 36, giving area 6. For nearly
  // collinear points rounding can push the product just below 0, which is why the root needs the
  // clamp. The grouping of sums and products affects the last digits.
  Num d12 = distance(p1, p2), d23 = distance(p2, p3), d31 = distance(p3, p1);
  Num s = (d12 + (d23 + d31)) / Num(2);
  Num product = s * ((s - d12) * ((s - d23) * (s - d31)));
  return num_sqrt(num_max(Num(0.0), product));
}

// The fan of triangles from the first vertex, added from the last triangle
// back to the first; exact 0 for fewer than three vertices.
Num fan_area(const Polygon& p) {
  Num sum(0);
  // Must come before the loop: the size is unsigned, so size - 2 would wrap to a huge index for an
  // empty or one-vertex polygon.
  if (p.size() < 3) return sum;
  // A square of side 10 gives the triangles (0, 2, 3) and (0, 1, 2), 50 each and 100 together.
  // Every triangle counts as positive, so the sum is the true area for convex polygons.
  for (std::size_t k = p.size() - 2; k >= 1; --k) sum = heron(p[0], p[k], p[k + 1]) + sum;
  return sum;
}

PolygonShape shape_of(const Polygon& polygon) {
  Point c = centroid(polygon);
  return PolygonShape{c.x.v, c.y.v, fan_area(polygon).v};
}

// A polygon of the value forms is a list of its vertices (the centroid
// would also take a vector, the area does not).
PolygonShape shape_of(const Value& polygon) {
  // The costs want a polygon as a list, while the clean-up functions above want a vector. A
  // polygon coming from those must be turned into a list first.
  if (!list_p(polygon)) {
    if (vector_p(polygon)) centroid(polygon_from_value(polygon));  // whose errors come first
    runtime_error("LIST->VECTOR", "Argument is not a LIST: ~s", polygon);
  }
  return shape_of(polygon_from_value(polygon));
}

double square(double x) { return x * x; }

// A weighted mean of squared scaled differences, so multiplying all the weights by the same factor
// changes nothing. With weights 1, 1, 2 and differences 32, 24 and 7680, every scaled difference
// is 0.1 and the cost is 0.04 / 4 = 0.01. The weights must not sum to 0.
double polygon_cost(const PolygonShape& a, const PolygonShape& b, double wx, double wy, double wa) {
  return (wx * square((a.x - b.x) / max_x.v) + wy * square((a.y - b.y) / max_y.v) +
          wa * square((a.area - b.area) / max_ap.v)) /
         (wx + wy + wa);
}

// The difference of two orientations as axes, 0 to pi/2.
double axis_separation(double t1, double t2) {
  // An axis turned by pi is the same axis, so the second angle is also tried half a turn back and
  // the smaller result taken. Orientations 0 and pi thus differ by 0.
  return std::min(angle_separation(t1, t2), angle_separation(t1, t2 - pi));
}

double ellipse_cost(const Ellipse& e1, const Ellipse& e2, double wx, double wy, double wt, double wa, double wb) {
  return (wx * square((e1.x0.v - e2.x0.v) / max_x.v) + wy * square((e1.y0.v - e2.y0.v) / max_y.v) +
          wt * square(axis_separation(e1.t0.v, e2.t0.v) / max_t.v) + wa * square((e1.a.v - e2.a.v) / max_a.v) +
          wb * square((e1.b.v - e2.b.v) / max_b.v)) /
         (wx + wy + wt + wa + wb);
}

// A coloured ellipse as the six numbers of its cost (the hue kept apart,
// since it may be #F).
struct HuedEllipse {
  // When this is false, hue holds only a filler 0.0 that the cost does not read.
  bool has_hue;
  double hue;
  Ellipse e;
};

HuedEllipse hued_of(const Value& record) {
  Value colour = coloured_ellipse_colour(record);
  Ellipse e = ellipse_from_value(coloured_ellipse_ellipse(record));
  return HuedEllipse{colour.truthy(), colour.truthy() ? number_value(colour) : 0.0, e};
}

double hued_cost(const HuedEllipse& c1, const HuedEllipse& c2, const double w[6]) {
  const double half_hue = max_hue / 2.0;
  // Two ellipses without a hue agree fully, and one with against one without counts as half_hue.
  // Divided by its scale below, that becomes exactly 1, so the mismatch adds the full hue weight.
  double hue = !c1.has_hue && !c2.has_hue ? 0.0 : c1.has_hue != c2.has_hue ? half_hue : separation(c1.hue, c2.hue);
  const double d[6] = {hue,
                       c1.e.x0.v - c2.e.x0.v,
                       c1.e.y0.v - c2.e.y0.v,
                       axis_separation(c1.e.t0.v, c2.e.t0.v),
                       c1.e.a.v - c2.e.a.v,
                       c1.e.b.v - c2.e.b.v};
  // Differences, scales and weights are matched by position: hue, x, y, orientation, a, b. A
  // change to one array needs the same change in the others.
  const double scales[6] = {half_hue, max_x.v, max_y.v, max_t.v, max_a.v, max_b.v};
  double sum = 0.0, weights = 0.0;
  for (int i = 0; i < 6; ++i) {
    sum += w[i] * square(d[i] / scales[i]);
    weights += w[i];
  }
  return sum / weights;
}

void weights_of(const Value& weights, double w[6]) {
  checked_vector(weights, "VECTOR-REF");
  // Reads positions 0 to 5; further elements are ignored.
  for (int i = 0; i < 6; ++i) w[i] = number_value(vector_ref(weights, i));
}

}  // namespace

double weighted_polygon_squared_distance(const Value& p1, const Value& p2, double wx, double wy, double wa) {
  return polygon_cost(shape_of(p1), shape_of(p2), wx, wy, wa);
}

double weighted_ellipse_squared_distance(const Value& e1, const Value& e2, double wx, double wy, double wt,
                                         double wa, double wb) {
  return ellipse_cost(ellipse_from_value(e1), ellipse_from_value(e2), wx, wy, wt, wa, wb);
}

double weighted_coloured_ellipse_squared_distance(const Value& c1, const Value& c2, const Value& weights) {
  double w[6];
  // The weights are read before the two records, so an error in them is reported first.
  weights_of(weights, w);
  return hued_cost(hued_of(c1), hued_of(c2), w);
}

double weighted_squared_distance(const Value& v1, const Value& v2, const Value& weights, const Value& scales,
                                 const Value& differences) {
  double sum = 0.0, total = 0.0;
  // The weights set the number of terms, so the other four vectors need at least as many elements.
  // An empty weights vector leads to 0.0 / 0.0, which is not a number.
  const std::size_t n = vector_length(checked_vector(weights, "VECTOR-LENGTH"));
  for (std::size_t i = 0; i < n; ++i) {
    auto k = static_cast<std::int64_t>(i);
    double w = number_value(vector_ref(weights, k));
    double d = number_value(call(vector_ref(differences, k), {vector_ref(v1, k), vector_ref(v2, k)}));
    sum += w * square(d / number_value(vector_ref(scales, k)));
    total += w;
  }
  return sum / total;
}

// ---------------------------------------------------------------------------
// Correspondence.

namespace {

// The largest value of the type, which no position in the vector of links can reach.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// One object in one frame. The predecessor and successor are positions in the common vector of
// links, not object numbers within a frame.
struct Link {
  std::size_t frame, index;
  std::size_t predecessor = kNone, successor = kNone;
};

}  // namespace

// Takes only the object counts per frame and a cost on pairs of positions, so typed and value
// movies share it. It links neighbouring frames, joins the chains across short breaks, then keeps
// those that span nearly the whole movie. Every returned chain has one reference per frame; no
// frames or no objects give no chains. A negative fill is not expected.
std::vector<std::vector<ObjectRef>> correspondence_chains(const std::vector<std::size_t>& counts, int fill,
                                                            const ObjectCost& cost, double threshold) {
  const std::size_t n = counts.size();
  // One link per object, all of them in frame order.
  std::vector<Link> links;
  // Turns a frame and object number into a link position. Counts 2, 3, 1 give starts 0, 2, 5, so
  // object 1 of frame 1 is link 3.
  std::vector<std::size_t> first_link(n + 1, 0);
  for (std::size_t t = 0; t < n; ++t) {
    first_link[t] = links.size();
    for (std::size_t i = 0; i < counts[t]; ++i) links.push_back(Link{t, i});
  }
  first_link[n] = links.size();

  // Each link to its cheapest predecessor when it is also that
  // predecessor's cheapest continuation and cheaper than the threshold.
  for (std::size_t t = 1; t < n; ++t) {
    const std::size_t before = counts[t - 1], now = counts[t];
    // With no objects before, the search below would start from a row that does not exist. The
    // objects of this frame simply stay without predecessors and begin new chains.
    if (before == 0) continue;
    std::vector<double> c(before * now);  // c[m * now + l] = cost(m, l)
    for (std::size_t m = 0; m < before; ++m)
      for (std::size_t l = 0; l < now; ++l) c[m * now + l] = cost(t - 1, m, t, l);
    for (std::size_t l = 0; l < now; ++l) {
      std::size_t best = 0;
      for (std::size_t m = 1; m < before; ++m)
        if (!(c[best * now + l] < c[m * now + l])) best = m;  // the later of equals
      double mine = c[best * now + l];
      // A cost equal to the threshold does not link, nor does one that is not a number. The
      // second-best predecessor is not tried, so the object begins a new chain.
      if (!(mine < threshold)) continue;
      bool cheapest = true;
      // Looks along the row of the chosen predecessor: if another object continues it more
      // cheaply, this one is not linked. An equal cost does not rule it out.
      for (std::size_t other = 0; other < now && cheapest; ++other) cheapest = !(c[best * now + other] < mine);
      Link& m = links[first_link[t - 1] + best];
      // Two equally cheap continuations: the first one keeps m.
      if (!cheapest || m.successor != kNone) continue;
      // Both ends are set together, and a successor is in the very next frame, so these chains
      // have no gaps, no branches and no rings.
      m.successor = first_link[t] + l;
      links[first_link[t] + l].predecessor = first_link[t - 1] + best;
    }
  }

  // Chains from every link without a predecessor, in the links' order.
  std::vector<std::vector<std::size_t>> chains;
  // Links are stored in frame order, so the chains come out ordered by their first frame, then by
  // object number.
  for (std::size_t id = 0; id < links.size(); ++id) {
    if (links[id].predecessor != kNone) continue;
    std::vector<std::size_t> c;
    for (std::size_t l = id; l != kNone; l = links[l].successor) c.push_back(l);
    chains.push_back(std::move(c));
  }

  // Join the longest pair of chains that continue each other across a
  // gap or an overlap of at most `fill` frames, until none is left.
  auto start = [&](const std::vector<std::size_t>& c) { return static_cast<long>(links[c.front()].frame); };
  auto end = [&](const std::vector<std::size_t>& c) { return static_cast<long>(links[c.back()].frame); };
  // Kept across the rounds below: a joined chain keeps its outer ends, so the same pairs come up
  // again. With a cost that calls a console procedure this saves many calls.
  std::map<std::pair<std::size_t, std::size_t>, double> costs;
  auto link_cost = [&](std::size_t a, std::size_t b) {
    auto [it, fresh] = costs.try_emplace({a, b}, 0.0);
    if (fresh) it->second = cost(links[a].frame, links[a].index, links[b].frame, links[b].index);
    return it->second;
  };
  // Each round that finds a pair replaces two chains by one, so the loop ends after fewer rounds
  // than there were chains.
  for (;;) {
    std::size_t best1 = kNone, best2 = kNone, best_total = 0;
    for (std::size_t i = 0; i < chains.size(); ++i)
      for (std::size_t j = 0; j < chains.size(); ++j) {
        const auto &c1 = chains[i], &c2 = chains[j];
        long s1 = start(c1), e1 = end(c1), s2 = start(c2), e2 = end(c2);
        // The end of the first chain may lie from fill + 1 frames before the start of the second
        // to fill - 1 after it. For fill 2 and a start at 10, ends 7 to 11 pass: 7 leaves frames 8
        // and 9 open, 11 shares frames 10 and 11. The last two tests demand real progress and also
        // stop a chain from pairing with itself.
        if (!(s2 - fill - 2 < e1 && e1 < s2 + fill && e1 < e2 && s1 < s2)) continue;
        if (!(link_cost(c1.back(), c2.front()) < threshold)) continue;
        std::size_t total = c1.size() + c2.size();
        // Strictly longer, so among equal totals the first pair found wins, and the order of the
        // chains matters.
        if (best1 == kNone || total > best_total) best1 = i, best2 = j, best_total = total;
      }
    if (best1 == kNone) break;
    const auto &c1 = chains[best1], &c2 = chains[best2];
    // Chains over frames 0 to 4 and 7 to 9 have gap 2; over 0 to 4 and 3 to 9 the overlap is 2.
    // The gap is negative for overlapping chains, and the filling loop then does nothing.
    long gap = start(c2) - end(c1) - 1, overlap = std::max(0L, end(c1) - start(c2) + 1);
    std::vector<std::size_t> joined = c1;
    // The open frames take the first object of the second chain, so the joined chain still has one
    // entry per frame and its size equals its span.
    for (long g = 0; g < gap; ++g) joined.push_back(c2.front());
    // In shared frames the first chain's objects win and the second's are skipped. The second
    // chain ends later, so at least one of its entries remains.
    joined.insert(joined.end(), c2.begin() + overlap, c2.end());
    std::vector<std::vector<std::size_t>> next;
    // The joined chain moves to the front and the others keep their order, which affects later
    // ties and the order of objects in the result.
    next.push_back(std::move(joined));
    for (std::size_t k = 0; k < chains.size(); ++k)
      if (k != best1 && k != best2) next.push_back(std::move(chains[k]));
    // The references to the two chosen chains point into the old vector, so they must not be used
    // after this.
    chains = std::move(next);
  }

  // Keep the chains that start within the first fill + 1 frames and
  // end within the last fill + 1, stretched over the whole movie.
  std::vector<std::vector<ObjectRef>> out;
  auto ref = [&](std::size_t l) { return ObjectRef{links[l].frame, links[l].index}; };
  for (const auto& c : chains) {
    long s = start(c), e = end(c);
    // With ten frames and fill 2, a chain must start at frame 0, 1 or 2 and end at 7, 8 or 9.
    // Shorter tracks are dropped from the result.
    if (!(s <= fill && e >= static_cast<long>(n) - fill - 1)) continue;
    std::vector<ObjectRef> objects;
    // The first object stands in for the frames before the chain begins, and the last one for
    // those after it ends. This brings the chain to exactly n entries, which lined_up relies on.
    for (long t = 0; t < s; ++t) objects.push_back(ref(c.front()));
    for (std::size_t l : c) objects.push_back(ref(l));
    for (long t = e + 1; t < static_cast<long>(n); ++t) objects.push_back(ref(c.back()));
    out.push_back(std::move(objects));
  }
  return out;
}

namespace {

// The frames of a correspondence movie as vectors of their objects.
std::vector<std::vector<Value>> frames_of(const Value& movie) {
  // A movie in this form is a vector of frames, and a frame is a list of objects, so the two
  // levels are unpacked differently.
  std::vector<std::vector<Value>> frames;
  for (const Value& f : vector_elements(checked_vector(movie, "VECTOR-LENGTH"))) frames.push_back(list_to_vector(f));
  return frames;
}

template <class Object>
std::vector<std::size_t> counts_of(const std::vector<std::vector<Object>>& frames) {
  std::vector<std::size_t> counts;
  counts.reserve(frames.size());
  for (const auto& f : frames) counts.push_back(f.size());
  return counts;
}

// Frame t of the result: the t-th object of every chain, in the chains'
// order.
template <class Object>
std::vector<std::vector<Object>> lined_up(const std::vector<std::vector<Object>>& frames,
                                          const std::vector<std::vector<ObjectRef>>& chains) {
  std::vector<std::vector<Object>> out;
  out.reserve(frames.size());
  for (std::size_t t = 0; t < frames.size(); ++t) {
    std::vector<Object> objects;
    objects.reserve(chains.size());
    // The reference at position t may name an object of another frame, where a gap was filled or a
    // chain stretched, so its own frame number is used. All resulting frames have the same number
    // of objects, and an object can appear in several of them.
    for (const auto& c : chains) objects.push_back(frames[c[t].frame][c[t].index]);
    out.push_back(std::move(objects));
  }
  return out;
}

// The value form's result: a vector of frame lists sharing the objects.
Value line_up(const std::vector<std::vector<Value>>& frames, const std::vector<std::vector<ObjectRef>>& chains) {
  std::vector<Value> out;
  for (const auto& objects : lined_up(frames, chains)) out.push_back(list_from(objects));
  return make_vector(std::move(out));
}

}  // namespace

Value correspondence(const Value& movie, int fill, const std::function<double(const Value&, const Value&)>& cost,
                     double threshold) {
  // Must outlive the matching, since the cost lambda reads the objects from it, and is needed
  // again to build the result.
  std::vector<std::vector<Value>> frames = frames_of(movie);
  auto chains = correspondence_chains(
      counts_of(frames), fill,
      [&](std::size_t a, std::size_t i, std::size_t b, std::size_t j) { return cost(frames[a][i], frames[b][j]); },
      threshold);
  return line_up(frames, chains);
}

Value correspondence(const Value& movie, int fill, const Value& cost, double threshold) {
  return correspondence(
      movie, fill, [&](const Value& a, const Value& b) { return number_value(call(cost, {a, b})); }, threshold);
}

namespace {

// The chains of the correspondence with a typed description of every
// object made once, frame by frame in object order, and a cost on the
// descriptions.
template <class Shape, class Object, class Describe, class Cost>
std::vector<std::vector<ObjectRef>> chains_of(const std::vector<std::vector<Object>>& frames, int fill,
                                              Describe describe, Cost cost, double threshold) {
  // Describing an object once keeps conversions, areas and centroids out of the pairwise costs. It
  // also means a malformed object raises its error before the matching starts, even if no pair
  // would have used it.
  std::vector<std::vector<Shape>> shapes;
  shapes.reserve(frames.size());
  for (const auto& f : frames) {
    std::vector<Shape> s;
    s.reserve(f.size());
    for (const Object& object : f) s.push_back(describe(object));
    shapes.push_back(std::move(s));
  }
  return correspondence_chains(
      counts_of(frames), fill,
      [&](std::size_t a, std::size_t i, std::size_t b, std::size_t j) { return cost(shapes[a][i], shapes[b][j]); },
      threshold);
}

template <class Shape, class Describe, class Cost>
Value correspondence_of(const std::vector<std::vector<Value>>& frames, int fill, Describe describe, Cost cost,
                        double threshold) {
  return line_up(frames, chains_of<Shape>(frames, fill, describe, cost, threshold));
}

// The polygon form's chains, for polygons as values or typed: the centroid
// and the area of each polygon, the weighted cost on them.
template <class Object>
std::vector<std::vector<ObjectRef>> polygon_chains(const std::vector<std::vector<Object>>& frames, int fill,
                                                   double x_weight, double y_weight, double a_weight,
                                                   double threshold) {
  // The shape type must be named because it cannot be deduced. The call to shape_of picks the
  // typed or the value version from the kind of object.
  return chains_of<PolygonShape>(
      frames, fill, [](const Object& p) { return shape_of(p); },
      [&](const PolygonShape& a, const PolygonShape& b) { return polygon_cost(a, b, x_weight, y_weight, a_weight); },
      threshold);
}

}  // namespace

Value polygon_correspondence(const Value& movie, int fill, double x_weight, double y_weight, double a_weight,
                             double threshold) {
  std::vector<std::vector<Value>> frames = frames_of(movie);
  return line_up(frames, polygon_chains(frames, fill, x_weight, y_weight, a_weight, threshold));
}

// Returns copies of the typed polygons, where the value form above shares the original objects.
PolygonMovie polygon_correspondence(const PolygonMovie& movie, int fill, double x_weight, double y_weight,
                                    double a_weight, double threshold) {
  return lined_up(movie, polygon_chains(movie, fill, x_weight, y_weight, a_weight, threshold));
}

Value internal_correspondence(const Value& movie, int fill, double x_weight, double y_weight, double t_weight,
                              double a_weight, double b_weight, double threshold) {
  return correspondence_of<Ellipse>(
      frames_of(movie), fill, [](const Value& e) { return ellipse_from_value(e); },
      [&](const Ellipse& a, const Ellipse& b) {
        return ellipse_cost(a, b, x_weight, y_weight, t_weight, a_weight, b_weight);
      },
      threshold);
}

Value colour_correspondence(const Value& ellipse_movie, const Value& colour_movie, int fill, const Value& weights,
                            double threshold) {
  // Filled before the movies are unpacked and captured by reference below, which is sound because
  // the matching finishes within this call.
  double w[6];
  weights_of(weights, w);
  std::vector<std::vector<Value>> ellipses = frames_of(ellipse_movie), colours = frames_of(colour_movie);
  std::vector<std::vector<Value>> frames;
  // The ellipse movie decides the frames and objects. A colour missing at a matching place throws
  // an out-of-range exception from at(), while surplus colours are ignored.
  for (std::size_t t = 0; t < ellipses.size(); ++t) {
    std::vector<Value> f;
    for (std::size_t i = 0; i < ellipses[t].size(); ++i)
      f.push_back(make_coloured_ellipse(colours.at(t).at(i), ellipses[t][i]));
    frames.push_back(std::move(f));
  }
  // The result holds the coloured-ellipse records built above, not the bare ellipses, so the
  // colours stay attached to the reordered objects.
  return correspondence_of<HuedEllipse>(
      frames, fill, hued_of, [&](const HuedEllipse& a, const HuedEllipse& b) { return hued_cost(a, b, w); },
      threshold);
}

}  // namespace marlib
