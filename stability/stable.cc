#include "stability/stable.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "core/error.h"
#include "core/globals.h"
#include "stability/contacts.h"
#include "stability/detail/shapes.h"
#include "stability/motion.h"
#include "stability/relations.h"
#include "stability/rows.h"
#include "stability/centroid.h"
#include "stability/tolerance.h"

namespace marlib {

using detail::D2;
using detail::Seg;
using detail::Shape;

namespace detail {

// What the rows read of each polygon, computed once per call (or once per
// FrameRows), and the switches they read.
struct FrameGeometry {
  std::vector<Shape> shapes;
  std::vector<D2> centroids;
  SearchSwitches switches;

  FrameGeometry(const PolygonFrame& polygons, const SearchSwitches& s) : switches(s) {
    shapes.reserve(polygons.size());
    centroids.reserve(polygons.size());
    for (const Polygon& p : polygons) {
      shapes.emplace_back(p);
      centroids.push_back(detail::d2(centroid(p)));
    }
  }
  int objects() const { return int(shapes.size()); }
};

}  // namespace detail

namespace {

using detail::FrameGeometry;

// Rows collected in the order they are made, handed out newest first.
class RowList {
 public:
  explicit RowList(int columns) : rows_(0, columns) {}
  double* add() { return rows_.add_row(); }
  void append(const LpMatrix& m) {
    rows_.a.insert(rows_.a.end(), m.a.begin(), m.a.end());
    rows_.rows += m.rows;
  }
  LpMatrix in_order() && { return std::move(rows_); }
  LpMatrix newest_first() && {
    int n = rows_.rows, c = rows_.cols;
    for (int r = 0; r < n / 2; ++r) std::swap_ranges(rows_.row(r), rows_.row(r) + c, rows_.row(n - 1 - r));
    return std::move(rows_);
  }

 private:
  LpMatrix rows_;
};

void append_rows(LpMatrix& to, const LpMatrix& from) {
  to.a.insert(to.a.end(), from.a.begin(), from.a.end());
  to.rows += from.rows;
}

double degrees_to_radians(double d) { return caldrakit::two_pi_over_360 * d; }

// The side of edge e that its owner `eo` lies on, as the sign of a multiple
// of e's normal n = orthogonal(q - p): s = n . (c - v), c the owner's
// centroid, measured from the touching vertex v.  The rows turn n towards
// that side, so that the vertex may not move into the owner's body.
//
// When v lies on the line through c parallel to e (s exactly 0: a vertex
// touching e within the tolerance at the depth of the owner's centroid, as
// small axis-aligned polygons with whole-pixel corners often do), the side
// is taken from e's own line instead: s = n . (c - p), the same for q, as n
// is orthogonal to q - p.  That is the sign s has for every vertex short of
// that depth, outside the body or in it, so the rows are the limit of those
// of the frames beside this one on that side.  Only when c lies on e's line
// as well (an owner with no area on either side of e, a flat polygon) has
// the body no side; the result is then 0 and the pair gives no row, as
// there is no body to keep the vertex out of.
double owner_side(const FrameGeometry& g, const Seg& e, int eo, D2 v) {
  D2 n = detail::orthogonal(e.q - e.p);
  D2 c = g.centroids[std::size_t(eo)];
  double s = detail::dot(n, c - v);
  if (s == 0.0) s = detail::dot(n, c - e.p);
  return s;
}

// The row that keeps vertex v of object `vo` from moving against the
// tilted normal of edge e of object `eo`, turned towards side s (not 0).
void tilt(const FrameGeometry& g, const Seg& e, int eo, D2 v, int vo, double s, double theta, double* row) {
  D2 n = detail::orthogonal(e.q - e.p);
  D2 w = s * n;
  double c = std::cos(theta), sn = std::sin(theta), minus_sn = 0.0 - sn;
  double ux = c * w.x + minus_sn * w.y, uy = sn * w.x + c * w.y;
  double k = 1 / std::sqrt(ux * ux + uy * uy);
  ux = k * ux;
  uy = k * uy;
  double r = detail::rho(v, e);
  Mat<2, 3> je = detail::dlrhodalpha_polygon(r, e, g.centroids[std::size_t(eo)]);
  D2 cv = g.centroids[std::size_t(vo)];
  double jv[2][3] = {{1, 0, cv.y - v.y}, {0, 1, v.x - cv.x}};
  for (int j = 0; j < 3; ++j) {
    row[3 * vo + j] = ux * jv[0][j] + uy * jv[1][j];
    row[3 * eo + j] = ux * (-1 * je[0][j]) + uy * (-1 * je[1][j]);
  }
}

void same_layer_pair_rows(const FrameGeometry& g, int eo, int vo, RowList& rows) {
  const Shape& edges = g.shapes[std::size_t(eo)];
  const Shape& vertices = g.shapes[std::size_t(vo)];
  std::size_t m = vertices.v.size();
  for (const Seg& e : edges.edges)
    for (std::size_t t = 0; t < m; ++t) {
      D2 v = vertices.v[t];
      if (!detail::polygon_endpoint_touches_at_non_corner_p(v, vertices.v[(t + m - 1) % m], vertices.v[(t + 1) % m], e,
                                                           g.switches.epsilon1))
        continue;
      double s = owner_side(g, e, eo, v);
      if (s == 0.0) continue;
      tilt(g, e, eo, v, vo, s, degrees_to_radians(-20.0), rows.add());
      tilt(g, e, eo, v, vo, s, degrees_to_radians(20.0), rows.add());
    }
}

// What one same-layer pair gives, in the order of making: whether the two
// polygons cross, and otherwise their rows.
struct LayerPair {
  bool crossing = false;
  LpMatrix rows;
};

LayerPair layer_pair(const FrameGeometry& g, int a, int b) {
  LayerPair out;
  out.crossing = detail::polygons_cross_p(g.shapes[std::size_t(a)], g.shapes[std::size_t(b)], g.switches.epsilon1,
                                          g.switches.epsilon2);
  if (out.crossing) return out;
  RowList rows(3 * g.objects());
  same_layer_pair_rows(g, a, b, rows);
  same_layer_pair_rows(g, b, a, rows);
  out.rows = std::move(rows).in_order();
  return out;
}

// The model search tests many models of one frame in a row.  What depends
// only on the polygons and the two tolerances (the shapes, centroids, the
// objective and the rows of each same-layer pair) is kept for the last
// frame seen, with the switches the joint rows read from the geometry, and
// made again as soon as any of them differs, so the programs are the same,
// bit for bit, as without the cache.
struct FrameCache {
  PolygonFrame polygons;
  std::optional<FrameGeometry> geometry;
  std::vector<double> objective;
  std::map<std::pair<int, int>, LayerPair> pairs;

  bool holds(const PolygonFrame& p, const SearchSwitches& switches) const {
    if (!geometry || geometry->switches.epsilon1 != switches.epsilon1 ||
        geometry->switches.epsilon2 != switches.epsilon2 ||
        geometry->switches.movak2001_bug != switches.movak2001_bug || p.size() != polygons.size())
      return false;
    for (std::size_t k = 0; k < p.size(); ++k) {
      if (p[k].size() != polygons[k].size()) return false;
      for (std::size_t v = 0; v < p[k].size(); ++v)
        if (!same(p[k][v], polygons[k][v])) return false;
    }
    return true;
  }
  // Equal values and kinds (an integer vertex and a float vertex of the
  // same value give the same rows, but keep them apart all the same).
  static bool same(const Point& a, const Point& b) {
    return a.x.v == b.x.v && a.y.v == b.y.v && a.x.exact == b.x.exact && a.y.exact == b.y.exact &&
           std::signbit(a.x.v) == std::signbit(b.x.v) && std::signbit(a.y.v) == std::signbit(b.y.v);
  }
};

FrameCache& frame_cache() {
  thread_local FrameCache cache;
  return cache;
}

const LayerPair& cached_layer_pair(const FrameGeometry& g, int a, int b) {
  auto& pairs = frame_cache().pairs;
  auto it = pairs.find({a, b});
  if (it == pairs.end()) it = pairs.emplace(std::make_pair(a, b), layer_pair(g, a, b)).first;
  return it->second;
}

LpMatrix same_layer_rows(const FrameGeometry& g, const BoolMatrix& s, bool cached) {
  if (!square_matrix_p(s)) caldrakit::panic("Matrix must be square");
  if (!upper_triangular_transitive_p(s)) caldrakit::panic("Matrix must be transitive");
  RowList rows(3 * g.objects());
  for (std::size_t b = 0; b < s.size(); ++b)
    for (std::size_t a = 0; a < b; ++a) {
      if (!s[a][b]) continue;
      LayerPair fresh;
      const LayerPair& pair = cached ? cached_layer_pair(g, int(a), int(b)) : (fresh = layer_pair(g, int(a), int(b)));
      if (pair.crossing) caldrakit::panic("Some polygons on same layer cross");
      rows.append(pair.rows);
    }
  return std::move(rows).newest_first();
}

Seg inexact(const LineSegment& l) { return detail::seg(l); }

enum class Held { i, j, w };

LpMatrix joint_rows(const FrameGeometry& g, const ContactList& contacts, const BoolVector& joints, Held held) {
  RowList rows(3 * g.objects());
  for (std::size_t k = 0; k < contacts.size() && k < joints.size(); ++k) {
    if (!joints[k]) continue;
    const Contact& c = contacts[k];
    Seg l1 = inexact(c.l1), l2 = inexact(c.l2);
    if (!detail::line_segments_intersect_p(l1, l2, g.switches.epsilon2))
      caldrakit::panic("Some joined line segments don't intersect");
    double* row;
    if (held == Held::w) {
      row = rows.add();
      row[3 * c.i + 2] = 1.0;
      row[3 * c.j + 2] = -1.0;
      continue;
    }
    if (!detail::lines_intersect_p(l1, l2)) caldrakit::panic("Cannot handle joined collinear line segments");
    const bool bug = g.switches.movak2001_bug;
    LineSegment f1 = maybe_swap_endpoints(inexactify_line_segment(c.l1), inexactify_line_segment(c.l2), bug);
    LineSegment f2 = maybe_swap_endpoints(inexactify_line_segment(c.l2), inexactify_line_segment(c.l1), bug);
    D2 ci = g.centroids[std::size_t(c.i)], cj = g.centroids[std::size_t(c.j)];
    int first = c.i, second = c.j;
    Vec6 d;
    if (held == Held::i) {
      d = detail::drhodalpha_polygon(detail::seg(f1), detail::seg(f2), ci, cj, bug);
    } else {
      d = detail::drhodalpha_polygon(detail::seg(f2), detail::seg(f1), cj, ci, bug);
      std::swap(first, second);
    }
    row = rows.add();
    for (int t = 0; t < 3; ++t) {
      row[3 * first + t] = d[std::size_t(t)];
      row[3 * second + t] = d[std::size_t(3 + t)];
    }
  }
  return std::move(rows).newest_first();
}

LpMatrix ground_rows(const FrameGeometry& g, const BoolVector& ground) {
  RowList rows(3 * g.objects());
  for (std::size_t k = 0; k < ground.size(); ++k) {
    if (!ground[k]) continue;
    for (int t = 0; t < 3; ++t) rows.add()[3 * k + std::size_t(t)] = 1.0;
  }
  return std::move(rows).newest_first();
}

std::vector<double> dpe(const FrameGeometry& g) {
  std::vector<double> c(std::size_t(3 * g.objects()), 0.0);
  for (int k = 0; k < g.objects(); ++k) c[std::size_t(3 * k + 1)] = 0.5 * detail::area_of_shape(g.shapes[std::size_t(k)]);
  return c;
}

// The model must be one of this frame: vectors as long as the contact list
// and the object list, contacts between objects of the frame.
void check_fit(const PolygonFrame& polygons, const ContactList& contacts, const KinematicModel& model) {
  std::size_t n = polygons.size(), m = contacts.size();
  if (model.joint_i_p.size() != m || model.joint_j_p.size() != m || model.joint_w_p.size() != m)
    caldrakit::panic("The joint vectors of the kinematic model do not match the contacts");
  if (model.ground_p.size() != n) caldrakit::panic("The ground vector of the kinematic model does not match the objects");
  if (square_matrix_p(model.same_layer_p) && model.same_layer_p.size() != n)
    caldrakit::panic("The same-layer matrix of the kinematic model does not match the objects");
  for (const Contact& c : contacts)
    if (c.i < 0 || c.j <= c.i || std::size_t(c.j) >= n) caldrakit::panic("Some contact does not belong to the frame");
}

StabilityProgram program(const FrameGeometry& g, const ContactList& contacts, const KinematicModel& model,
                         const std::vector<double>* objective, bool cached) {
  StabilityProgram p;
  p.a = same_layer_rows(g, model.same_layer_p, cached);
  p.b = joint_rows(g, contacts, model.joint_i_p, Held::i);
  append_rows(p.b, joint_rows(g, contacts, model.joint_j_p, Held::j));
  append_rows(p.b, joint_rows(g, contacts, model.joint_w_p, Held::w));
  append_rows(p.b, ground_rows(g, model.ground_p));
  p.c = objective ? *objective : dpe(g);
  return p;
}

}  // namespace

StabilityProgram polygon_stability_program(const PolygonFrame& polygons, const ContactList& contacts,
                                           const KinematicModel& model, const StabilityOptions& options) {
  if (!boolean_upper_triangular_p(model.same_layer_p))
    caldrakit::panic("The same-layer matrix is not boolean upper triangular");
  if (!options.frame_cache) {
    check_polygons(polygons);
    check_fit(polygons, contacts, model);
    FrameGeometry g(polygons, options.switches);
    return program(g, contacts, model, nullptr, false);
  }
  FrameCache& cache = frame_cache();
  if (!cache.holds(polygons, options.switches)) {
    // Made aside and kept only once complete: a panic while the new frame's
    // geometry is built (caught when *panic?* is false) leaves the cache
    // empty, never holding this frame with another frame's objective.
    cache = FrameCache{};
    check_polygons(polygons);
    FrameCache fresh;
    fresh.polygons = polygons;
    fresh.geometry.emplace(polygons, options.switches);
    fresh.objective = dpe(*fresh.geometry);
    cache = std::move(fresh);
  }
  check_fit(polygons, contacts, model);
  return program(*cache.geometry, contacts, model, &cache.objective, true);
}

bool polygon_stable_p(const PolygonFrame& polygons, const ContactList& contacts, const KinematicModel& model,
                      const StabilityOptions& options) {
  StabilityProgram p = polygon_stability_program(polygons, contacts, model, options);
  return !lp_solve_consistent_p(p.a, p.b, p.c, options);
}

LpMatrix make_inequalities_for_polygons_on_same_layer(const PolygonFrame& polygons, const BoolMatrix& same_layer,
                                                      const SearchSwitches& switches) {
  return same_layer_rows(FrameGeometry(polygons, switches), same_layer, false);
}
LpMatrix polygon_make_equations_for_joints_with_i_rigid(const PolygonFrame& polygons, const ContactList& contacts,
                                                        const BoolVector& joints, const SearchSwitches& switches) {
  return joint_rows(FrameGeometry(polygons, switches), contacts, joints, Held::i);
}
LpMatrix polygon_make_equations_for_joints_with_j_rigid(const PolygonFrame& polygons, const ContactList& contacts,
                                                        const BoolVector& joints, const SearchSwitches& switches) {
  return joint_rows(FrameGeometry(polygons, switches), contacts, joints, Held::j);
}
LpMatrix polygon_make_equations_for_joints_with_w_rigid(const PolygonFrame& polygons, const ContactList& contacts,
                                                        const BoolVector& joints, const SearchSwitches& switches) {
  return joint_rows(FrameGeometry(polygons, switches), contacts, joints, Held::w);
}
LpMatrix polygon_make_equations_for_ground(const PolygonFrame& polygons, const BoolVector& ground) {
  return ground_rows(FrameGeometry(polygons, SearchSwitches{}), ground);
}
std::vector<double> polygon_make_equation_for_dpe(const PolygonFrame& polygons) {
  return dpe(FrameGeometry(polygons, SearchSwitches{}));
}

FrameRows::FrameRows(const PolygonFrame& polygons, const SearchSwitches& switches)
    : polygons_(polygons), switches_(switches) {}
FrameRows::~FrameRows() = default;

const FrameGeometry& FrameRows::geometry() {
  if (!geometry_) geometry_ = std::make_unique<FrameGeometry>(polygons_, switches_);
  return *geometry_;
}

LpMatrix FrameRows::same_layer(const BoolMatrix& same_layer) { return same_layer_rows(geometry(), same_layer, false); }
LpMatrix FrameRows::joints_i(const ContactList& contacts, const BoolVector& joints) {
  return joint_rows(geometry(), contacts, joints, Held::i);
}
LpMatrix FrameRows::joints_j(const ContactList& contacts, const BoolVector& joints) {
  return joint_rows(geometry(), contacts, joints, Held::j);
}
LpMatrix FrameRows::joints_w(const ContactList& contacts, const BoolVector& joints) {
  return joint_rows(geometry(), contacts, joints, Held::w);
}
LpMatrix FrameRows::ground(const BoolVector& ground) { return ground_rows(geometry(), ground); }
std::vector<double> FrameRows::dpe() { return marlib::dpe(geometry()); }

}  // namespace marlib
