/*
 * Finds a model's pose by hypothesis and test. create_model prepares, for each usable set of four
 * model points, the inverse matrix that posit3 needs, so find_model can try many pairings with
 * image points without inverting again. posit3 turns one pairing into a pose or rejects it, and
 * enough_edges then projects the whole model and compares it with the image segments. The
 * parameters are mutable globals read at each use, so a change affects later calls at once. The
 * overloads on Value convert their arguments, call the numeric versions and convert back.
 */
#include "regions/locate.h"

#include <cmath>

#include "core/error.h"
#include "geometry/line_segment.h"

namespace marlib {

using caldrakit::panic;

// Used both for estimating a pose and for projecting with it, so a pose computed under one focal
// length should not be projected under another.
Num focal_length(760);
Num llocate_epsilon(2);
Num maximum_posit_iterations(30);
Num posit_convergence_threshold(1);

namespace {

NumVector identity_row(std::size_t k) {
  NumVector r(3, Num(0));
  r[k] = Num(1);
  return r;
}

Matrix rows_matrix(const NumVector& a, const NumVector& b, const NumVector& c) { return Matrix{a, b, c}; }

}  // namespace

// The lowest position in each set becomes the quad's origin. Coplanar sets have a singular
// difference matrix and are left out: a box with non-zero sides has 70 sets of four corners, 12 of
// them coplanar, which leaves 58 quads. Fewer than four points give no quads, and find_model then
// finds nothing.
LocateModel create_model(const Value& name, const std::vector<NumVector>& points,
                         const std::vector<ModelEdge>& line_segments) {
  LocateModel m{name, points, line_segments, {}};
  const std::size_t n = points.size();
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      for (std::size_t c = b + 1; c < n; ++c)
        for (std::size_t d = c + 1; d < n; ++d) {
          std::vector<NumVector> v{caldrakit::v_(points[b], points[a]), caldrakit::v_(points[c], points[a]),
                                   caldrakit::v_(points[d], points[a])};
          std::optional<Matrix> inverse = caldrakit::invert_matrix(rows_matrix(v[0], v[1], v[2]));
          if (inverse) m.quads.push_back(Quad{points[a], v, *inverse});
        }
  return m;
}

LocateModel create_block(const Value& name, Num x, Num y, Num z) {
  const Num o(0);
  // The index of a corner is a bit pattern: 4 stands for x, 2 for y and 1 for z, so corner 5 is
  // (x, 0, z). Two corners share an edge when their indices differ in one bit, as 2 and 6 do along
  // x; the edge table relies on this order.
  std::vector<NumVector> p{{o, o, o}, {o, o, z}, {o, y, o}, {o, y, z}, {x, o, o}, {x, o, z}, {x, y, o}, {x, y, z}};
  const int edges[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3}, {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};
  std::vector<ModelEdge> e;
  for (const auto& pair : edges) e.push_back(ModelEdge{p[std::size_t(pair[0])], p[std::size_t(pair[1])]});
  return create_model(name, p, e);
}

// Turns perspective image points into the ones a scaled orthographic camera would see, given the
// current depth axis k and scale s. With s = 76 and a focal length of 760, a model vector reaching
// 2 along k gets the factor 1 + 0.1 · 2 = 1.2, so (100, 50) becomes (120, 60). There must be an
// image point for each model vector.
std::vector<Point> sop3(const std::vector<Point>& image_points, const std::vector<NumVector>& model_vectors,
                        const NumVector& k, Num s) {
  std::vector<Point> out;
  for (std::size_t t = 0; t < model_vectors.size(); ++t) {
    Num factor = Num(1) + (s / focal_length) * caldrakit::dot(k, model_vectors[t]);
    out.push_back(caldrakit::k_times_v(factor, image_points[t]));
  }
  return out;
}

// The largest shift decides: one point that moved by the threshold or more means another round.
// The second list must be at least as long as the first.
bool converged_p(const std::vector<Point>& a, const std::vector<Point>& b) {
  for (std::size_t t = 0; t < a.size(); ++t)
    if (!(caldrakit::distance(a[t], b[t]) < posit_convergence_threshold)) return false;
  return true;
}

// The image points must be in the same order as the model vectors, and the inverse must belong to
// the matrix with those vectors as rows. Each round solves for the camera axes as if the view were
// orthographic, then uses the resulting depth to correct the points for the next round.
std::optional<Transform> posit3(const Point& image_origin, const std::vector<Point>& image_points,
                                const NumVector& model_origin, const std::vector<NumVector>& model_vectors,
                                const Matrix& inverse) {
  const Num x0 = image_origin.x, y0 = image_origin.y, f = focal_length;
  std::vector<Point> current = image_points;
  NumVector i, j, k;
  Num s;
  for (Num n(1);; n = n + Num(1)) {
    NumVector xs, ys;
    for (const Point& c : current) {
      xs.push_back(c.x - x0);
      ys.push_back(c.y - y0);
    }
    NumVector big_i = caldrakit::m_times_v(inverse, xs), big_j = caldrakit::m_times_v(inverse, ys);
    Num mi = caldrakit::magnitude(big_i), mj = caldrakit::magnitude(big_j);
    if (mi == Num(0) || mj == Num(0)) return std::nullopt;  // no direction to normalise
    s = (mi + mj) / Num(2);
    i = caldrakit::unit(big_i);
    j = caldrakit::unit(big_j);
    k = caldrakit::cross(i, j);
    // The correction starts from the measured points each time, not from the previous corrected
    // ones, so the factors do not pile up over the rounds.
    std::vector<Point> corrected = sop3(image_points, model_vectors, k, s);
    if (converged_p(corrected, current)) break;
    // Counts estimates, the first included: with a limit of 30, a thirtieth estimate that has not
    // settled rejects the pairing.
    if (n >= maximum_posit_iterations) return std::nullopt;
    current = corrected;
  }
  if (!(caldrakit::num_abs(caldrakit::dot(i, j)) < Num(0.2))) return std::nullopt;
  // Brings the quad's origin to zero first, so that the rotation turns the model about that point
  // and the pose applies to the model's own coordinates.
  Transform to_origin{caldrakit::k_times_v(Num(-1), model_origin), Matrix{identity_row(0), identity_row(1), identity_row(2)}};
  // The depth is f / s, and x0 / s is the sideways offset that lands on x0 at that depth. With f =
  // 760, s = 76 and x0 = 38 this gives depth 10 and offset 0.5, and 760 · 0.5 / 10 is 38 again.
  Transform placed{NumVector{x0 / s, y0 / s, f / s}, rows_matrix(i, j, k)};
  Transform pose = caldrakit::compose_transforms(to_origin, placed);
  // Checks the pose under true perspective against the measured points. The quad's origin needs no
  // check, since the translation puts it on its image point by construction.
  for (std::size_t t = 0; t < model_vectors.size(); ++t) {
    NumVector camera = caldrakit::apply_transform(pose, caldrakit::v_plus(model_origin, model_vectors[t]));
    if (camera[2] == Num(0)) return std::nullopt;
    if (!(caldrakit::distance(caldrakit::project(camera, f), image_points[t]) < llocate_epsilon)) return std::nullopt;
  }
  return pose;
}

// A quarter turn: (3, 1) becomes (-1, 3), at right angles to it and of the same length.
Point conjugate(const Point& v) { return Point(-v.y, v.x); }

bool orthogonal_p(const Point& u, const Point& v) {
  if (caldrakit::magnitude(u) == Num(0) || caldrakit::magnitude(v) == Num(0)) return false;
  // A cosine below 0.15 allows about 8.6 degrees either side of a right angle.
  return std::fabs(caldrakit::dot(caldrakit::unit(u), caldrakit::unit(v)).v) < 0.15;
}

// Turning one direction by a quarter turn reduces the question to orthogonal_p, so the tolerance
// is the same 8.6 degrees. The lengths are tested first because unit would divide by zero.
bool locate_parallel_p(const LineSegment& s1, const LineSegment& s2) {
  Point d1 = s1.q - s1.p, d2 = s2.q - s2.p;
  if (caldrakit::magnitude(d1) == Num(0) || caldrakit::magnitude(d2) == Num(0)) return false;
  return orthogonal_p(caldrakit::unit(d1), conjugate(caldrakit::unit(d2)));
}

// Measures to the infinite line through the segment, not to the segment's ends. yf is the height
// of the perpendicular's foot, e the vertical offset to it and e · dy / dx the size of the
// horizontal one. For (0, 2) and the line from (0, 0) to (1, 1), yf is 1 and e is 1, giving the
// square root of 2. Vertical lines must leave early, as the last step divides by dx.
double distance_from_2d_point_to_line(const Point& point, const LineSegment& segment) {
  const double x = point.x.v, y = point.y.v, x1 = segment.p.x.v, y1 = segment.p.y.v;
  const double dx = segment.q.x.v - x1, dy = segment.q.y.v - y1;
  if (dx == 0) return std::fabs(x - x1);
  if (dy == 0) return std::fabs(y - y1);
  double yf = (y1 * dx * dx + (x - x1) * dx * dy + y * dy * dy) / (dx * dx + dy * dy);
  double e = y - yf;
  return std::sqrt(e * e + (e * dy / dx) * (e * dy / dx));
}

// Since the distances are to infinite lines, two collinear segments far apart score 0;
// edge_matches_p needs overlap to tell them apart.
double distance_between_lines(const LineSegment& s1, const LineSegment& s2) {
  return std::min({distance_from_2d_point_to_line(s1.p, s2), distance_from_2d_point_to_line(s1.q, s2),
                   distance_from_2d_point_to_line(s2.p, s1), distance_from_2d_point_to_line(s2.q, s1)});
}

// Negative for a point before p and larger than the segment's length for one beyond q.
double tangential_position(const Point& point, const LineSegment& segment) {
  return caldrakit::dot(point - segment.p, caldrakit::unit(segment.q - segment.p)).v;
}

// Clamping cuts off what sticks out: if s2 has length 10 and the ends of s1 fall at -3 and 4, they
// become 0 and 4 and the overlap is 4. Ends both beyond the same side clamp to one value and give
// 0.
double overlap(const LineSegment& s1, const LineSegment& s2) {
  const double length = caldrakit::line_segment_length(s2).v;
  auto clamped = [&](const Point& p) { return std::clamp(tangential_position(p, s2), 0.0, length); };
  return std::fabs(clamped(s1.q) - clamped(s1.p));
}

// Measuring against the shorter length lets a broken image segment match a longer edge: with
// lengths 40 and 100 the overlap must exceed 30. Zero lengths are refused before overlap divides
// by one.
bool edge_matches_p(const LineSegment& projected, const LineSegment& image) {
  const double le = caldrakit::line_segment_length(projected).v, lg = caldrakit::line_segment_length(image).v;
  if (le == 0 || lg == 0) return false;
  return locate_parallel_p(projected, image) && distance_between_lines(projected, image) <= 2.0 &&
         overlap(image, projected) > 0.75 * std::min(lg, le);
}

std::optional<std::vector<LineSegment>> transform_and_project_model(const Transform& pose, const LocateModel& model) {
  std::vector<LineSegment> out;
  for (const ModelEdge& e : model.line_segments) {
    NumVector p = caldrakit::apply_transform(pose, e.p), q = caldrakit::apply_transform(pose, e.q);
    if (p[2] == Num(0) || q[2] == Num(0)) return std::nullopt;
    out.emplace_back(caldrakit::project(p, focal_length), caldrakit::project(q, focal_length));
  }
  return out;
}

namespace {

// Counts projected edges, and the break keeps several fragments along one edge from counting more
// than once. An image segment is not used up by a match, so it may support several edges. Edges
// hidden behind the model are projected as well.
bool enough_edges(const Transform& pose, const LocateModel& model, const std::vector<LineSegment>& image_segments) {
  std::optional<std::vector<LineSegment>> projected = transform_and_project_model(pose, model);
  if (!projected) return false;
  int matched = 0;
  for (const LineSegment& e : *projected)
    for (const LineSegment& g : image_segments)
      if (edge_matches_p(e, g)) {
        ++matched;
        break;
      }
  return matched >= 5;
}

}  // namespace

// The choices in the order of the nondeterministic search: quad, four
// points at increasing positions, the image of the origin among them, then
// the orderings of the other three as the permutation choice yields them.
std::optional<Transform> find_model(const std::vector<Point>& image_points,
                                    const std::vector<LineSegment>& image_segments, const LocateModel& model) {
  // For n image points each quad has 24 pairings for every set of four: with 10 points that is 210
  // · 24 = 5040 calls to posit3, so the work grows steeply with n.
  static const int orderings[6][3] = {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}, {2, 1, 0}};
  const std::size_t n = image_points.size();
  for (const Quad& quad : model.quads)
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = a + 1; b < n; ++b)
        for (std::size_t c = b + 1; c < n; ++c)
          for (std::size_t d = c + 1; d < n; ++d) {
            const std::size_t four[4] = {a, b, c, d};
            // The quad fixes which model point is its origin, so each of the four image points has
            // to be tried as its image.
            for (int o = 0; o < 4; ++o) {
              std::vector<Point> others;
              for (int t = 0; t < 4; ++t)
                if (t != o) others.push_back(image_points[four[t]]);
              for (const auto& order : orderings) {
                // Entry t here is taken as the image of the quad's vector t. The ordering 1, 2, 0
                // gives the second remaining point to the first vector, the third to the second
                // and the first to the third.
                std::vector<Point> paired{others[std::size_t(order[0])], others[std::size_t(order[1])],
                                          others[std::size_t(order[2])]};
                std::optional<Transform> pose =
                    posit3(image_points[four[o]], paired, quad.origin, quad.three_points, quad.inverse);
                if (pose && enough_edges(*pose, model, image_segments)) return pose;
              }
            }
          }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {

NumVector vector_of(const Value& v) {
  if (!caldrakit::vector_p(v)) caldrakit::runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", v);
  NumVector out;
  for (const Value& x : caldrakit::vector_elements(v)) out.push_back(caldrakit::num_from_value(x));
  return out;
}

Value vector_value(const NumVector& v) {
  std::vector<Value> out;
  for (Num x : v) out.push_back(caldrakit::num_to_value(x));
  return caldrakit::make_vector(std::move(out));
}

std::vector<NumVector> vectors_of(const Value& list) {
  std::vector<NumVector> out;
  for (const Value& v : caldrakit::list_to_vector(list)) out.push_back(vector_of(v));
  return out;
}

Value vectors_value(const std::vector<NumVector>& v) {
  std::vector<Value> out;
  for (const NumVector& x : v) out.push_back(vector_value(x));
  return caldrakit::list_from(out);
}

std::vector<Point> points_of(const Value& list) {
  std::vector<Point> out;
  for (const Value& v : caldrakit::list_to_vector(list)) out.push_back(caldrakit::point_from_value(v));
  return out;
}

Value points_value(const std::vector<Point>& v) {
  std::vector<Value> out;
  for (const Point& p : v) out.push_back(caldrakit::point_to_value(p));
  return caldrakit::list_from(out);
}

std::vector<LineSegment> segments_of(const Value& list) {
  std::vector<LineSegment> out;
  for (const Value& s : caldrakit::list_to_vector(list)) out.push_back(caldrakit::line_segment_from_value(s));
  return out;
}

// Turns a rejected hypothesis or a fruitless search into #F.
Value pose_value(const std::optional<Transform>& pose) {
  return pose ? caldrakit::transform_to_value(*pose) : Value::boolean(false);
}

// The check comes before the assignment, so a refused value leaves the parameter as it was.
Value set_positive(Num& parameter, const Value& x, const char* text) {
  if (!caldrakit::number_p(x) || !(caldrakit::number_value(x) > 0)) panic(text, x);
  parameter = caldrakit::num_from_value(x);
  return x;
}

}  // namespace

Value locate_model_to_value(const LocateModel& m) {
  std::vector<Value> edges, quads;
  for (const ModelEdge& e : m.line_segments)
    edges.push_back(caldrakit::make_line_segment(vector_value(e.p), vector_value(e.q)));
  for (const Quad& q : m.quads)
    quads.push_back(make_quad(vector_value(q.origin), vectors_value(q.three_points), caldrakit::matrix_to_value(q.inverse)));
  return make_locate_model(m.name, vectors_value(m.points), caldrakit::list_from(edges), caldrakit::list_from(quads));
}

// Takes the stored quads as they are, inverses included, instead of deriving them from the points,
// so a record whose points were altered keeps its old quads.
LocateModel locate_model_from_value(const Value& v) {
  LocateModel m;
  m.name = locate_model_name(v);
  m.points = vectors_of(locate_model_points(v));
  for (const Value& e : caldrakit::list_to_vector(locate_model_line_segments(v)))
    m.line_segments.push_back(ModelEdge{vector_of(caldrakit::line_segment_p_(e)), vector_of(caldrakit::line_segment_q(e))});
  for (const Value& q : caldrakit::list_to_vector(locate_model_quads(v)))
    m.quads.push_back(Quad{vector_of(quad_origin(q)), vectors_of(quad_three_points(q)),
                           caldrakit::matrix_from_value(quad_inverse(q))});
  return m;
}

Value create_model(const Value& name, const Value& points, const Value& line_segments) {
  std::vector<ModelEdge> edges;
  for (const Value& e : caldrakit::list_to_vector(line_segments))
    edges.push_back(ModelEdge{vector_of(caldrakit::line_segment_p_(e)), vector_of(caldrakit::line_segment_q(e))});
  return locate_model_to_value(create_model(name, vectors_of(points), edges));
}

Value create_block(const Value& name, const Value& x, const Value& y, const Value& z) {
  return locate_model_to_value(
      create_block(name, caldrakit::num_from_value(x), caldrakit::num_from_value(y), caldrakit::num_from_value(z)));
}

Value sop3(const Value& image_points, const Value& model_vectors, const Value& k, const Value& s) {
  return points_value(sop3(points_of(image_points), vectors_of(model_vectors), vector_of(k), caldrakit::num_from_value(s)));
}

bool converged_p(const Value& a, const Value& b) { return converged_p(points_of(a), points_of(b)); }

Value posit3(const Value& image_origin, const Value& image_points, const Value& model_origin,
             const Value& model_vectors, const Value& inverse) {
  return pose_value(posit3(caldrakit::point_from_value(image_origin), points_of(image_points), vector_of(model_origin),
                           vectors_of(model_vectors), caldrakit::matrix_from_value(inverse)));
}

Value conjugate(const Value& v) { return caldrakit::point_to_value(conjugate(caldrakit::point_from_value(v))); }
bool orthogonal_p(const Value& u, const Value& v) {
  return orthogonal_p(caldrakit::point_from_value(u), caldrakit::point_from_value(v));
}
bool locate_parallel_p(const Value& s1, const Value& s2) {
  return locate_parallel_p(caldrakit::line_segment_from_value(s1), caldrakit::line_segment_from_value(s2));
}
Value distance_from_2d_point_to_line(const Value& point, const Value& segment) {
  return caldrakit::make_flonum(
      distance_from_2d_point_to_line(caldrakit::point_from_value(point), caldrakit::line_segment_from_value(segment)));
}
Value distance_between_lines(const Value& s1, const Value& s2) {
  return caldrakit::make_flonum(
      distance_between_lines(caldrakit::line_segment_from_value(s1), caldrakit::line_segment_from_value(s2)));
}
Value tangential_position(const Value& point, const Value& segment) {
  return caldrakit::make_flonum(
      tangential_position(caldrakit::point_from_value(point), caldrakit::line_segment_from_value(segment)));
}
Value overlap(const Value& s1, const Value& s2) {
  return caldrakit::make_flonum(overlap(caldrakit::line_segment_from_value(s1), caldrakit::line_segment_from_value(s2)));
}
Value transform_and_project_model(const Value& pose, const Value& model) {
  std::optional<std::vector<LineSegment>> s =
      transform_and_project_model(caldrakit::transform_from_value(pose), locate_model_from_value(model));
  // A model corner at depth zero is reported as a division error here, whereas find_model treats
  // it as a failed hypothesis and goes on.
  if (!s) caldrakit::runtime_error("/", "Divisor is equal to 0: ~s", Value(0));
  std::vector<Value> out;
  for (const LineSegment& l : *s) out.push_back(caldrakit::line_segment_to_value(l));
  return caldrakit::list_from(out);
}
Value find_model(const Value& image_points, const Value& image_segments, const Value& model) {
  return pose_value(find_model(points_of(image_points), segments_of(image_segments), locate_model_from_value(model)));
}

// Passes each choice to k as it is found, building no list of choices. The recursion picks the
// remaining elements from the tail after the chosen pair, and each level conses its element on the
// front as control reaches k, so a choice keeps list order.
caldrakit::Flow n_distinct_members_of(std::int64_t n, const Value& list, caldrakit::Cont<const Value&> k) {
  if (n == 0) return k(caldrakit::kNil);
  if (n < 0) return caldrakit::Flow::Fail;
  const std::size_t mark = caldrakit::trail_mark();
  // Each pair is held while its element is tried.
  for (Value p = list; caldrakit::pair_p(p); p = caldrakit::cdr(p)) {
    const Value x = caldrakit::car(p);
    caldrakit::Flow flow = n_distinct_members_of(n - 1, caldrakit::cdr(p),
                                                 [&](const Value& rest) { return k(caldrakit::cons(x, rest)); });
    // Stop from k ends the search at every level. After any other result the bindings made since
    // entry are undone, so the next element starts from the same state.
    if (flow == caldrakit::Flow::Stop) return flow;
    caldrakit::backtrack_to(mark);
  }
  return caldrakit::Flow::Fail;
}

Value set_focal_length(const Value& x) {
  return set_positive(focal_length, x, "SET-FOCAL-LENGTH!: ~a is not a valid focal length");
}
Value set_epsilon(const Value& x) { return set_positive(llocate_epsilon, x, "SET-EPSILON!: ~a is not a valid value"); }
// The limit need not be whole: with 2.5 the third estimate is the last, and any value up to 1
// allows a single one.
Value set_maximum_posit_iterations(const Value& x) {
  return set_positive(maximum_posit_iterations, x, "SET-MAXIMUM-POSIT-ITERATIONS!: ~a is not a valid value");
}
Value set_posit_convergence_threshold(const Value& x) {
  return set_positive(posit_convergence_threshold, x, "SET-POSIT-CONVERGENCE-THRESHOLD!: ~a is not a valid value");
}

}  // namespace marlib
