/*
 * Turns a movie of 2-D outlines into records that carry area, centroid and estimates of motion.
 * Control runs from the movie to its frames to their objects, and each object is paired with the
 * one at the same index in the frames before and after. Linear motion comes from differences of
 * centroids, angular motion from differences of the principal axis of the outline's points.
 */
#include "models/change_movie.h"

#include "core/error.h"
#include "core/reader.h"
#include "geometry/eigen.h"
#include "geometry/vectors.h"

namespace marlib {

using namespace caldrakit;

// For sides 3, 4 and 5, s is 6 and the product 6 * 3 * 2 * 1 = 36, giving 6. The clamp matters for
// nearly collinear points, where rounding can make the product slightly negative.
Value debugging_hero(const Value& p1, const Value& p2, const Value& p3) {
  Value d12 = distance(p1, p2), d23 = distance(p2, p3), d31 = distance(p3, p1);
  Value s = div(add(d12, add(d23, d31)), Value(2));
  Value product = mul(s, mul(sub(s, d12), mul(sub(s, d23), sub(s, d31))));
  return sqrt_value(max_number(Value(0.0), product));
}

Value debugging_area_of_convex_polygon(const Value& points) {
  std::vector<Value> p = list_to_vector(points);
  // The guard also protects the loop below, whose unsigned start p.size() - 2 would wrap around
  // for fewer than two points.
  if (p.size() < 3) return Value(0);
  Value sum(0);
  // Four points give the triangles (0, 2, 3) and then (0, 1, 2).
  for (std::size_t k = p.size() - 2; k >= 1; --k) sum = add(debugging_hero(p[0], p[k], p[k + 1]), sum);
  return sum;
}

Value vertex_2d_to_vertex_3d(const Value& point) {
  return make_vector({Value(number_value(vector_ref(point, 0))), Value(number_value(vector_ref(point, 1))),
                      Value(0.0)});
}

namespace {
std::vector<Value> points_of(const Value& points) {
  if (vector_p(points)) return vector_elements(points);
  return list_to_vector(points);
}

// The mean: the sum of the points times 1 / n (any dimension).
Value mean_of(const Value& points) {
  std::vector<Value> p = points_of(points);
  // An empty outline throws here, since at() checks the index.
  Value sum = p.at(0);
  for (std::size_t k = 1; k < p.size(); ++k) sum = v_plus(sum, p[k]);
  return k_times_v(div(Value(1), Value(long(p.size()))), sum);
}

// The covariance about the mean, divided by n, as a typed 2 x 2 matrix.
Matrix covariance(const Value& points) {
  std::vector<Value> p = points_of(points);
  Value c = mean_of(points);
  Num n(long(p.size()));
  Matrix m = make_num_matrix(2, 2, Num(0));
  for (const Value& q : p) {
    Num dx = num_from_value(vector_ref(q, 0)) - num_from_value(vector_ref(c, 0));
    Num dy = num_from_value(vector_ref(q, 1)) - num_from_value(vector_ref(c, 1));
    m[0][0] += dx * dx;
    m[0][1] += dx * dy;
    m[1][0] += dy * dx;
    m[1][1] += dy * dy;
  }
  for (auto& row : m)
    for (Num& e : row) e = e / n;
  return m;
}

Value angle(const Value& points) { return Value(eigenvector_angle1(covariance(points))); }

Value as_vector(const Value& outline) {
  return vector_p(outline) ? outline : make_vector(list_to_vector(outline));
}
Value planar(const Value& v, const Value& third) {
  return make_vector({vector_ref(v, 0), vector_ref(v, 1), third});
}
}  // namespace

Value calculate_motion(const Value& points) { return angle(points); }

// The two outlines lie two frames apart, so the factor 0.5 gives the motion per frame.
Value calculate_velocity(const Value& before, const Value& after) {
  return k_times_v(Value(0.5), v_(mean_of(after), mean_of(before)));
}

Value calculate_angular_velocity(const Value& before, const Value& after) {
  return sub(angle(after), angle(before));
}

// The second difference, the step after minus the step before: centroids at x = 0, 3, 10 give 7 -
// 3 = 4.
Value calculate_acceleration(const Value& before, const Value& now, const Value& after) {
  return v_(v_(mean_of(after), mean_of(now)), v_(mean_of(now), mean_of(before)));
}

Value calculate_angular_acceleration(const Value& before, const Value& now, const Value& after) {
  return sub(sub(angle(after), angle(now)), sub(angle(now), angle(before)));
}

namespace {
// Parsed once and then handed to every object built here.
const Value& identity_3() {
  static const Value m = read_from_string("#(#(1. 0. 0.) #(0. 1. 0.) #(0. 0. 1.))");
  return m;
}
}  // namespace

// The current outline must be a list, while the neighbours may be lists or vectors. The area is
// stored as m and the centroid as r; rotation has only a third component, because the motion is in
// the plane.
Value polygon_to_object(const Value& points, const Value& before, const Value& after) {
  std::vector<Value> p3;
  for (const Value& p : list_to_vector(points)) p3.push_back(vertex_2d_to_vertex_3d(p));
  Value points3 = list_from(p3);
  Value m = debugging_area_of_convex_polygon(points3);
  Value r = mean_of(points3);
  Value b = as_vector(before), n = as_vector(points), a = as_vector(after);
  Value v = planar(calculate_velocity(b, a), Value(0.0));
  Value w = make_vector({Value(0.0), Value(0.0), calculate_angular_velocity(b, a)});
  Value v_dot = planar(calculate_acceleration(b, n, a), Value(0.0));
  Value w_dot = make_vector({Value(0.0), Value(0.0), calculate_angular_acceleration(b, n, a)});
  return make_object(kFalse, kTrue, points3, m, identity_3(), r, v, w, v_dot, w_dot);
}

Value jframe_to_rframe(const Value& number, const Value& frame, const Value& before,
                       const Value& after) {
  static const Value origin = read_from_string("(#(0. 0.))");
  // A false neighbour yields the origin outline for every j. A neighbour vector with fewer objects
  // than the current frame raises an error, and extra objects in it are ignored.
  auto outline = [](const Value& neighbour, std::size_t j) {
    if (!neighbour.truthy()) return origin;
    if (vector_p(neighbour) && j >= vector_length(neighbour))
      runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(long(j)));
    return vector_ref(neighbour, long(j));
  };
  std::vector<Value> objects;
  std::size_t n = vector_length(frame);
  for (std::size_t j = 0; j < n; ++j) {
    Value b = outline(before, j);
    Value a = outline(after, j);
    objects.push_back(polygon_to_object(vector_ref(frame, long(j)), b, a));
  }
  // The contacts and models fields start out false.
  return make_frame(number, list_from(objects), kFalse, kFalse);
}

// The first frame has no predecessor and the last no successor; in a movie of one frame both are
// false.
Value jmovie_to_rmovie(const Value& movie) {
  std::size_t n = vector_length(movie);
  std::vector<Value> frames;
  for (std::size_t k = 0; k < n; ++k)
    frames.push_back(jframe_to_rframe(Value(long(k)), vector_ref(movie, long(k)),
                                      k == 0 ? kFalse : vector_ref(movie, long(k - 1)),
                                      k + 1 == n ? kFalse : vector_ref(movie, long(k + 1))));
  return make_movie(make_vector(frames));
}

namespace {
Value pt(int x, int y) { return make_vector({Value(x), Value(y)}); }
}  // namespace

// These globals are initialized in the order written, so the polygons must stay ahead of the
// frames, and the frames ahead of velk.
Value polygon1 = list({pt(0, 0), pt(10, 0), pt(20, 0)});
Value polygon2 = list({pt(0, 10), pt(10, 20), pt(20, 30)});
Value jframe = make_vector({polygon1, polygon2});
Value jframe1 = make_vector({list({pt(0, 0), pt(10, 0), pt(0, 10)}), list({pt(20, 20), pt(30, 30)})});
Value jframe2 =
    make_vector({list({pt(100, 0), pt(110, 0), pt(100, 10)}), list({pt(120, 20), pt(130, 30)})});
// The last two frames are the same value. For the first object of the middle frame the centroid
// moves by 100 in x and then by 0, so its velocity is 50 and its acceleration -100.
Value velk = make_vector({jframe1, jframe2, jframe2});

}  // namespace marlib
