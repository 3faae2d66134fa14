/*
 * Binds the C++ geometry functions to named console operations. One registration call fills the
 * table group by group; each stored lambda later receives the console arguments, hands them to the
 * numeric code and returns the result. Functions that have a form on generic values get their
 * arguments as they come, while for those working on C++ numbers, points, matrices or mixtures the
 * helpers at the top convert on the way in and out. Procedures given as arguments are wrapped in
 * callbacks that run during the computation. Two of the minimisers also write their final state
 * back into the caller's own vectors.
 */
#include "geometry/console_ops.h"

#include <string>
#include <vector>

#include "core/error.h"
#include "core/globals.h"
#include "core/record_ops.h"
#include "geometry/angles.h"
#include "geometry/array.h"
#include "geometry/eigen.h"
#include "geometry/ellipse.h"
#include "geometry/em.h"
#include "geometry/hull.h"
#include "geometry/line_segment.h"
#include "geometry/logsum.h"
#include "geometry/matrix.h"
#include "geometry/minimize.h"
#include "geometry/polygon.h"
#include "geometry/simplex.h"
#include "geometry/sparse.h"
#include "geometry/vectors.h"

namespace caldrakit {

namespace {

using V = const Value&;

// Callers keep the result in a local or in a closure for the whole computation, so the argument is
// resolved once and not again at each evaluation.
Value procedure_arg(V p, const char* op) { return procedure_value(p, op); }

// Serves both for elements of argument vectors and for numbers returned by user procedures, so a
// wrong type in either place is reported under the name of the running operation.
double real_of(const Value& v, const char* op) { return Arg<double>::from(v, op); }

// The result is a separate copy: numeric code may change it freely, and the caller's vector
// changes only if store_reals is called afterwards.
std::vector<double> reals_of(V v, const char* op) {
  if (!vector_p(v)) runtime_error(op, "Argument is not a VECTOR: ~s", v);
  std::vector<double> out;
  for (const Value& x : vector_elements(v)) out.push_back(real_of(x, op));
  return out;
}

// Writes the doubles back into the vector value, as floats.
void store_reals(V v, const std::vector<double>& xs) {
  // This has to be a reference. The assignments below are meant to reach the caller's vector, and
  // a copy would lose them.
  std::vector<Value>& e = vector_elements(v);
  // Bounded by both lengths, so surplus entries on either side are left alone. An element that was
  // an integer, such as 1, is replaced by a float.
  for (std::size_t k = 0; k < xs.size() && k < e.size(); ++k) e[k] = make_flonum(xs[k]);
}

// Tests the record type once up front and words the error as a failure of the first accessor. The
// six values are passed by position, so their order here must match the field order of Model.
Model model_of(V m) {
  if (!model_p(m)) runtime_error("MODEL-PI", "MODEL-PI error");
  return Model{num_from_value(model_pi(m)),           num_vector_from_value(model_mu(m)),
               matrix_from_value(model_sigma(m)),      num_from_value(model_log_pi(m)),
               matrix_from_value(model_sigma_inverse(m)), num_from_value(model_log_determinant_sigma(m))};
}

// Takes a vector or a list and keeps the order of the models. An element that is not a model
// record stops the conversion in model_of.
Mixture mixture_of(V v, const char* op) {
  if (!vector_p(v) && !list_p(v)) runtime_error(op, "Argument is not a VECTOR: ~s", v);
  Mixture out;
  for (const Value& m : vector_p(v) ? vector_elements(v) : list_to_vector(v)) out.push_back(model_of(m));
  return out;
}

// The result is a vector even if the mixture was first given as a list; mixture_of accepts it
// again, so the output of one step can serve as input to the next.
Value mixture_value(const Mixture& mixture) {
  std::vector<Value> out;
  for (const Model& m : mixture) out.push_back(model_to_value(m));
  return make_vector(std::move(out));
}

// The container may be a vector or a list, and each point in it is converted to a number vector.
// An empty container gives an empty set of points.
Points points_of(V v, const char* op) {
  if (!vector_p(v) && !list_p(v)) runtime_error(op, "Argument is not a VECTOR: ~s", v);
  Points out;
  for (const Value& p : vector_p(v) ? vector_elements(v) : list_to_vector(v)) out.push_back(num_vector_from_value(p));
  return out;
}

// T must be named by the caller, since it appears only in the return type and cannot be deduced.
// Unlike points_of, this accepts a vector but not a list.
template <class T, class F>
std::vector<T> each_of(V v, const char* op, F f) {
  if (!vector_p(v)) runtime_error(op, "Argument is not a VECTOR: ~s", v);
  std::vector<T> out;
  for (const Value& x : vector_elements(v)) out.push_back(f(x));
  return out;
}

}  // namespace

// The names in braces match the lambda's parameters one for one, except for a leading
// OperationName, which is no console argument and supplies the name for error messages. A
// parameter declared V receives the generic value itself; one declared double, Num, std::int64_t
// or std::string needs a converted argument. The define_raw entries get the whole argument span
// instead and pick it apart themselves.
void register_geometry_operations(Operations& ops) {
  // ---- Points and vectors.
  ops.define("x", {"v"}, [](V v) { return x(v); });
  ops.define("y", {"v"}, [](V v) { return y(v); });
  ops.define("z", {"v"}, [](V v) { return z(v); });
  ops.define("dot", {"u", "v"}, [](V u, V v) { return dot(u, v); });
  ops.define("cross-2d", {"u", "v"}, [](V u, V v) { return cross_2d(u, v); });
  ops.define("cross", {"u", "v"}, [](V u, V v) { return cross(u, v); });
  ops.define("v+", {"u", "v"}, [](V u, V v) { return v_plus(u, v); });
  ops.define("v-", {"u", "v"}, [](V u, V v) { return v_(u, v); });
  ops.define("k*v", {"k", "v"}, [](V k, V v) { return k_times_v(k, v); });
  ops.define("v=", {"u", "v"}, [](V u, V v) { return v_equal(u, v); });
  ops.define("rotate-90", {"v"}, [](V v) { return rotate_90(v); });
  ops.define("rotate-180", {"v"}, [](V v) { return rotate_180(v); });
  ops.define("rotate-270", {"v"}, [](V v) { return rotate_270(v); });
  ops.define("perpendicular?", {"u", "v"}, [](V u, V v) { return perpendicular_p(u, v); });
  ops.define("parallel?", {"u", "v"}, [](V u, V v) { return parallel_p(u, v); });
  ops.define("magnitude-squared", {"v"}, [](V v) { return magnitude_squared(v); });
  ops.define("magnitude", {"v"}, [](V v) { return magnitude(v); });
  ops.define("unit", {"v"}, [](V v) { return unit(v); });
  ops.define("distance-squared", {"a", "b"}, [](V a, V b) { return distance_squared(a, b); });
  ops.define("distance", {"a", "b"}, [](V a, V b) { return distance(a, b); });
  ops.define("same-angle?", {"u", "v"}, [](V u, V v) { return same_angle_p(u, v); });
  ops.define("clockwise-angle?", {"d1", "d2", "d3"}, [](V a, V b, V c) { return clockwise_angle_p(a, b, c); });
  ops.define("clockwise-or-same-angle?", {"d1", "d2", "d3"},
             [](V a, V b, V c) { return clockwise_or_same_angle_p(a, b, c); });

  // ---- Matrices.
  ops.define_raw("make-matrix", {"rows", "columns", "fill"}, 2, 3, [](OperationName self, std::span<const Value> a) {
    // Reading a[0] and a[1] relies on the minimum of two arguments declared above. Without a fill,
    // subspan(2) is empty, and make_matrix is left to handle that case.
    return make_matrix(Arg<std::int64_t>::from(a[0], self.upper), Arg<std::int64_t>::from(a[1], self.upper),
                       a.subspan(2));
  });
  ops.define("make-3-by-3-matrix", {"a11", "a12", "a13", "a21", "a22", "a23", "a31", "a32", "a33"},
             [](V a, V b, V c, V d, V e, V f, V g, V h, V i) { return make_3_by_3_matrix(a, b, c, d, e, f, g, h, i); });
  ops.define("matrix-copy", {"m"}, [](V m) { return matrix_copy(m); });
  ops.define("matrix-rows", {"m"}, [](V m) { return matrix_rows(m); });
  ops.define("matrix-columns", {"m"}, [](V m) { return matrix_columns(m); });
  // The indices are declared as integers, so they are converted before the body runs; the matrix
  // itself stays a generic value.
  ops.define("matrix-ref", {"m", "i", "j"}, [](V m, std::int64_t i, std::int64_t j) { return matrix_ref(m, i, j); });
  ops.define("matrix-set!", {"m", "i", "j", "x"},
             [](V m, std::int64_t i, std::int64_t j, V x) { return matrix_set(m, i, j, x); });
  ops.define("matrix-row-ref", {"m", "i"}, [](V m, std::int64_t i) { return matrix_row_ref(m, i); });
  ops.define("matrix-row-set!", {"m", "i", "v"}, [](V m, std::int64_t i, V v) { return matrix_row_set(m, i, v); });
  ops.define("matrix-column-ref", {"m", "j"}, [](V m, std::int64_t j) { return matrix_column_ref(m, j); });
  ops.define("vector->row-matrix", {"v"}, [](V v) { return vector_to_row_matrix(v); });
  ops.define("vector->column-matrix", {"v"}, [](V v) { return vector_to_column_matrix(v); });
  ops.define("m+", {"a", "b"}, [](V a, V b) { return m_plus(a, b); });
  ops.define("m-", {"a", "b"}, [](V a, V b) { return m_(a, b); });
  ops.define("k*m", {"k", "m"}, [](V k, V m) { return k_times_m(k, m); });
  ops.define("m*v", {"m", "v"}, [](V m, V v) { return m_times_v(m, v); });
  ops.define("transpose", {"m"}, [](V m) { return transpose(m); });
  ops.define("outer-product", {"f", "u", "v"}, [](OperationName self, V f, V u, V v) {
    // Held in a local because the callback captures it by reference. The callback is therefore
    // valid only until this lambda returns and must not be stored.
    const Value p = procedure_arg(f, self.upper);
    return outer_product([&p](const Value& a, const Value& b) { return call(p, {a, b}); }, u, v);
  });
  ops.define("self-outer-product", {"f", "v"}, [](OperationName self, V f, V v) {
    // Same arrangement as in outer-product: the local outlives the callback that refers to it.
    const Value p = procedure_arg(f, self.upper);
    return self_outer_product([&p](const Value& a, const Value& b) { return call(p, {a, b}); }, v);
  });
  ops.define("m*", {"a", "b"}, [](V a, V b) { return m_times(a, b); });
  ops.define("v*m", {"v", "m"}, [](V v, V m) { return v_times_m(v, m); });
  ops.define("determinant", {"m"}, [](V m) { return determinant(m); });
  ops.define("invert-matrix", {"m"}, [](V m) { return invert_matrix(m); });

  // ---- Line segments.
  define_record_operations(ops, line_segment_record_type());
  ops.define("p", {"l"}, [](V l) { return p(l); });
  ops.define("q", {"l"}, [](V l) { return q(l); });
  ops.define("tangent", {"l"}, [](V l) { return tangent(l); });
  ops.define("normal-2d", {"l"}, [](V l) { return normal_2d(l); });
  ops.define("line-segment-length", {"l"}, [](V l) { return line_segment_length(l); });
  ops.define("collinear?", {"l1", "l2"}, [](V a, V b) { return collinear_p(a, b); });
  ops.define("point-on-line-segment?", {"point", "l"}, [](V p, V l) { return point_on_line_segment_p(p, l); });
  ops.define("intersection-point", {"l1", "l2"}, [](V a, V b) { return intersection_point(a, b); });
  ops.define("cross?", {"l1", "l2"}, [](V a, V b) { return cross_p(a, b); });
  ops.define("intersect?", {"l1", "l2"}, [](V a, V b) { return intersect_p(a, b); });
  ops.define("read-line-segments-from-file", {"pathname"},
             [](std::string p) { return read_line_segments_from_file_values(p); });
  ops.define("write-line-segments-to-file", {"line-segments", "pathname"}, [](OperationName self, V s, std::string p) {
    // Comes before the writer is called, so an argument that is not a list is refused without the
    // file being touched by this operation.
    if (!list_p(s)) runtime_error(self.upper, "Argument is not a LIST: ~s", s);
    write_line_segments_to_file(s, p);
  });

  // ---- Polygons.
  ops.define("clockwise?", {"a", "b", "c"}, [](V a, V b, V c) { return clockwise_p(a, b, c); });
  ops.define("crossing?", {"polygon"}, [](V p) { return crossing_p(p); });
  ops.define("triangulate", {"polygon"}, [](V p) { return triangulate(p); });
  ops.define("perimeter-of-polygon", {"polygon"}, [](V p) { return perimeter_of_polygon(p); });
  ops.define("hero", {"a", "b", "c"}, [](V a, V b, V c) { return hero(a, b, c); });
  ops.define("area-of-polygon", {"polygon"}, [](V p) { return area_of_polygon(p); });
  ops.define("point-inside-triangle?", {"v", "a", "b", "c"},
             [](V v, V a, V b, V c) { return point_inside_triangle_p(v, a, b, c); });
  ops.define("point-inside-or-on-triangle?", {"v", "a", "b", "c"},
             [](V v, V a, V b, V c) { return point_inside_or_on_triangle_p(v, a, b, c); });
  ops.define("outline-polygon", {"polygon"}, [](V p) { return outline_polygon(p); });
  ops.define("fill-polygon", {"polygon", "low", "high"}, [](V p, V l, V h) { return fill_polygon(p, l, h); });

  // ---- Angles and rigid transforms.
  ops.define("degrees->radians", {"d"}, [](double d) { return degrees_to_radians(d); });
  ops.define("radians->degrees", {"r"}, [](double r) { return radians_to_degrees(r); });
  ops.define("normalize-rotation", {"theta"}, [](double t) { return normalize_rotation(t); });
  ops.define("rotation+", {"a", "b"}, [](double a, double b) { return rotation_plus(a, b); });
  ops.define("rotation-", {"a", "b"}, [](double a, double b) { return rotation_(a, b); });
  ops.define("angle-separation", {"a", "b"}, [](double a, double b) { return angle_separation(a, b); });
  // rotation_matrix_2d has no form on generic values, so its Matrix is converted here.
  ops.define("rotation-matrix-2d", {"theta"}, [](double t) { return matrix_to_value(rotation_matrix_2d(t)); });
  ops.define("mean-angle", {"angles"}, [](OperationName self, V l) {
    // Only a list is accepted, not a vector. The empty list passes and gives 0, because mean_angle
    // then takes the arctangent of two zero sums.
    if (!list_p(l)) runtime_error(self.upper, "Argument is not a LIST: ~s", l);
    std::vector<double> angles;
    for (const Value& a : list_to_vector(l)) angles.push_back(real_of(a, self.upper));
    return mean_angle(angles);
  });
  define_record_operations(ops, transform_record_type());
  ops.define("create-transform", {"ax", "ay", "az", "x", "y", "z"},
             [](double ax, double ay, double az, Num x, Num y, Num z) {
               // The three angles are in degrees and arrive as doubles, while the translation
               // stays in Num. The struct is turned into a transform record, which
               // compose-transforms and apply-transform can take.
               return transform_to_value(create_transform(ax, ay, az, x, y, z));
             });
  // Arguments of type Value select the generic overload, which does the conversions. The wrapping
  // lambda also settles which overload is meant; the bare function name would be ambiguous.
  ops.define("compose-transforms", {"t1", "t2"}, [](V a, V b) { return compose_transforms(a, b); });
  ops.define("apply-transform", {"t", "v"}, [](V t, V v) { return apply_transform(t, v); });
  ops.define("project", {"v", "f"}, [](V v, V f) { return project(v, f); });

  // ---- Hulls.
  ops.define("convex-hull", {"points"}, [](V p) { return convex_hull(p); });
  ops.define("concave-hull", {"points", "d"}, [](V p, V d) { return concave_hull(p, d); });

  // ---- Ellipses.
  define_record_operations(ops, ellipse_record_type());
  ops.define("ellipse-center", {"ellipse"}, [](V e) { return ellipse_center(e); });
  ops.define("ellipse-area", {"ellipse"}, [](V e) { return ellipse_area(e); });
  ops.define("ellipse-eccentricity", {"ellipse"}, [](V e) { return ellipse_eccentricity(e); });
  ops.define("radial-distance", {"theta1", "theta2"}, [](double a, double b) { return radial_distance(a, b); });
  ops.define("point-on-ellipse?", {"point", "ellipse", "tolerance"},
             [](V p, V e, V t) { return point_on_ellipse_p(p, e, t); });
  ops.define("draw-ellipse", {"ellipse"}, [](V e) { return draw_ellipse(e); });

  // ---- Quadratic roots and eigen decompositions.
  ops.define("quadratic1", {"a", "b", "c"}, [](Num a, Num b, Num c) { return quadratic1(a, b, c); });
  ops.define("quadratic2", {"a", "b", "c"}, [](Num a, Num b, Num c) { return quadratic2(a, b, c); });
  ops.define("jacobi", {"m"}, [](V m) { return jacobi(m); });
  ops.define("eigenvalues", {"m"}, [](V m) { return eigenvalues(m); });
  ops.define("eigenvectors", {"m"}, [](V m) { return eigenvectors(m); });
  ops.define("vector->diagonal-matrix", {"v"}, [](V v) { return vector_to_diagonal_matrix(v); });
  ops.define("identity-matrix", {"n"}, [](OperationName self, std::int64_t n) {
    // Zero passes this test, which is why the next one asks for n > 0 before dividing by n. That
    // test compares n with fixnum_max / n instead of forming n * n, since the product could itself
    // overflow.
    if (n < 0) runtime_error(self.upper, "Argument is not a non-negative INTEGER: ~s", Value(n));
    // No more elements than a vector can be indexed by (the largest
    // integer): n^2 of them are made.
    if (n > 0 && n > fixnum_max / n) runtime_error(self.upper, "Argument is out of range: ~s", Value(n));
    return identity_matrix_value(n);
  });
  ops.define("clip-eigenvalues", {"m", "minima"}, [](V m, V minima) { return clip_eigenvalues(m, minima); });
  // The two angle functions take a Matrix, unlike the eigen operations above, so the conversion
  // happens here.
  ops.define("eigenvector-angle1", {"m"}, [](V m) { return eigenvector_angle1(matrix_from_value(m)); });
  ops.define("eigenvector-angle2", {"m"}, [](V m) { return eigenvector_angle2(matrix_from_value(m)); });

  // ---- Sums of probabilities held as logarithms.
  ops.define("add-exp", {"e1", "e2"}, [](Num a, Num b) { return add_exp(a, b); });
  ops.define("log-sum", {"f", "n"}, [](OperationName self, V f, std::int64_t n) {
    const Value p = procedure_arg(f, self.upper);
    // The procedure is called with an integer index, and its answer must convert to Num. Which
    // indices are used is decided by log_sum, not here.
    return log_sum([&p](std::int64_t i) { return num_from_value(call(p, {Value(i)})); }, n);
  });

  // ---- Gaussian mixtures by EM.
  define_record_operations(ops, model_record_type());
  // Both arguments are converted at each call, including all six fields of the model record.
  ops.define("log-likelihood", {"x", "model"},
             [](V x, V m) { return log_likelihood(num_vector_from_value(x), model_of(m)); });
  ops.define("e-step", {"points", "mixture"}, [](OperationName self, V p, V m) {
    auto [l, z] = e_step(points_of(p, self.upper), mixture_of(m, self.upper));
    // Returns a list of two: the value l, then z as a matrix. That matrix can be handed to m-step
    // unchanged.
    return list({num_to_value(l), matrix_to_value(z)});
  });
  ops.define("m-step", {"points", "z", "minima"}, [](OperationName self, V p, V z, V minima) {
    // The mixture comes back as a vector of model records, the form e-step accepts, so the two
    // operations can be alternated from the console.
    return mixture_value(m_step(points_of(p, self.upper), matrix_from_value(z), num_vector_from_value(minima)));
  });
  // Points may be a vector or a list, but means and covariances must be vectors, because they go
  // through each_of. The answer is a list of two, the value l and then the mixture.
  ops.define("em", {"points", "weights", "means", "covariances", "minima", "jump", "tolerance"},
             [](OperationName self, V p, V w, V means, V covariances, V minima, Num jump, Num tolerance) {
               auto [l, mixture] =
                   em(points_of(p, self.upper), num_vector_from_value(w),
                      each_of<NumVector>(means, self.upper, [](const Value& v) { return num_vector_from_value(v); }),
                      each_of<Matrix>(covariances, self.upper, [](const Value& v) { return matrix_from_value(v); }),
                      num_vector_from_value(minima), jump, tolerance);
               return list({num_to_value(l), mixture_value(mixture)});
             });
  ops.define("noise", {"x"}, [](Num x) { return noise(x); });
  ops.define("initial-z", {"n", "k"}, [](OperationName self, std::int64_t n, std::int64_t k) {
    // n may be 0 but k must be at least 1. The test has to come before the casts, as -1 cast to
    // std::size_t would become the largest value of that type. The message shows both numbers,
    // since either one can be the cause.
    if (n < 0 || k < 1) runtime_error(self.upper, "Argument is not a positive INTEGER: ~s", list({Value(n), Value(k)}));
    return matrix_to_value(initial_z(std::size_t(n), std::size_t(k)));
  });
  // Returns only the mixture, not a pair as em does.
  ops.define("ems", {"points", "minima", "jump", "tolerance", "ratio"},
             [](OperationName self, V p, V minima, Num j, Num t, Num r) {
               return mixture_value(ems(points_of(p, self.upper), num_vector_from_value(minima), j, t, r));
             });
  // This operation and em-clusterer pass points and settings on as generic values, so converting
  // them is left to the functions called.
  ops.define("em-jj-clusterer", {"points", "k", "minima", "jump", "tolerance"},
             [](V p, std::int64_t k, V m, V j, V t) { return em_jj_clusterer(p, k, m, j, t); });
  ops.define("em-clusterer", {"points", "minima", "jump", "tolerance", "ratio"},
             [](V p, V m, V j, V t, V r) { return em_clusterer(p, m, j, t, r); });

  // ---- Line minimisation and Powell's method.
  ops.define("mnbrak", {"ax", "bx", "f", "k"}, [](OperationName self, double ax, double bx, V f, V k) {
    // Both procedures are resolved before the search starts, ahead of the first call of f.
    const Value p = procedure_arg(f, self.upper);
    const Value kk = procedure_arg(k, self.upper);
    // Each trial point reaches f as a float, and the answer must convert to a double. self is
    // captured by value, p by reference, so the callback is good only during this call.
    Bracket b = mnbrak(ax, bx, [&p, self](double x) { return real_of(call(p, {make_flonum(x)}), self.upper); });
    // The bracket is delivered by calling k with six floats, each position followed by its
    // function value: ax, fa, bx, fb, cx, fc. What k returns becomes the result of the operation.
    return call(kk, {make_flonum(b.ax), make_flonum(b.fa), make_flonum(b.bx), make_flonum(b.fb), make_flonum(b.cx),
                     make_flonum(b.fc)});
  });
  ops.define("brent", {"ax", "bx", "cx", "f", "tol", "k"},
             [](OperationName self, double ax, double bx, double cx, V f, double tol, V k) {
               const Value p = procedure_arg(f, self.upper);
               const Value kk = procedure_arg(k, self.upper);
               BrentResult r = brent(
                   ax, bx, cx, [&p, self](double x) { return real_of(call(p, {make_flonum(x)}), self.upper); }, tol);
               // The order is minimum value first, then its position. As with mnbrak, the result
               // of the operation is whatever k returns.
               return call(kk, {make_flonum(r.fmin), make_flonum(r.xmin)});
             });
  // Turns a procedure of one vector into a C++ function of a std::vector<double>. The inner lambda
  // copies p because it outlives the reference it was given. Every evaluation builds a fresh
  // vector, so a procedure that keeps or alters its argument cannot disturb the minimiser's own
  // point.
  auto vector_function = [](const Value& p, const char* op) {
    return [p, op](const std::vector<double>& xs) {
      std::vector<Value> v;
      for (double x : xs) v.push_back(make_flonum(x));
      return real_of(call(p, {make_vector(std::move(v))}), op);
    };
  };
  // vector_function is captured by copy: the operation runs after registration has returned, when
  // the local no longer exists.
  ops.define("linmin", {"p", "xi", "f"}, [vector_function](OperationName self, V pv, V xiv, V f) {
    std::vector<double> point = reals_of(pv, self.upper), xi = reals_of(xiv, self.upper);
    double fmin = linmin(point, xi, vector_function(procedure_arg(f, self.upper), self.upper));
    // Written back only after linmin returns, so an error raised by f during the search leaves
    // both vectors as this operation found them. On success the caller sees the new point and
    // direction in place, and the minimum is the return value.
    store_reals(pv, point);
    store_reals(xiv, xi);
    return fmin;
  });
  ops.define("powell", {"p", "xi", "ftol", "f"}, [vector_function](OperationName self, V pv, V xiv, double ftol, V f) {
    std::vector<double> point = reals_of(pv, self.upper);
    // Only the outer vector is tested here; reals_of tests every row in the loop below. Both
    // happen before the first evaluation of f.
    if (!vector_p(xiv)) runtime_error(self.upper, "Argument is not a VECTOR: ~s", xiv);
    std::vector<std::vector<double>> xi;
    for (const Value& row : vector_elements(xiv)) xi.push_back(reals_of(row, self.upper));
    double fmin = powell(point, xi, ftol, vector_function(procedure_arg(f, self.upper), self.upper));
    store_reals(pv, point);
    // Each row goes back into the row vector it was read from, so other references to that row see
    // the new direction too.
    for (std::size_t k = 0; k < xi.size(); ++k) store_reals(vector_elements(xiv)[k], xi[k]);
    return fmin;
  });

  // The address is passed, not the present value, so the table refers to the variable itself. Such
  // a variable must live as long as the table does; a local of this function would not do.
  ops.define_variable("*itmax-powell*", &itmax_powell);
  ops.define_variable("*itmax-brent*", &itmax_brent);
  ops.define_variable("*tol*", &tol);
  ops.define_variable("*glimit*", &glimit);
  ops.define_variable("*tiny*", &tiny);
  ops.define_variable("*zeps*", &zeps);

  // ---- The simplex, sparse matrices and arrays.
  ops.define("simplex", {"tableau", "m1", "m2", "m3"},
             [](V t, int m1, int m2, int m3) { return simplex(t, m1, m2, m3); });
  // Each call covers one record type, so the four types used for sparse matrices are registered
  // separately.
  define_record_operations(ops, sparse_matrix_record_type());
  define_record_operations(ops, sparse_matrix_row_record_type());
  define_record_operations(ops, sparse_matrix_column_record_type());
  define_record_operations(ops, sparse_matrix_element_record_type());
  ops.define("create-sparse-matrix", {"blank"}, [](V b) { return create_sparse_matrix(b); });
  // The indices are passed on as generic values, in contrast to matrix-ref, which takes them as
  // integers.
  ops.define("sparse-matrix-ref", {"matrix", "i", "j"}, [](V m, V i, V j) { return sparse_matrix_ref(m, i, j); });
  // Without a fill the remaining span is empty, and make_array then uses the empty list for the
  // entries.
  ops.define_raw("make-array", {"dimensions", "fill"}, 1, 2,
                 [](std::span<const Value> a) { return make_array(a[0], a.subspan(1)); });
  // At least two arguments means an array and one index; -1 leaves the number of indices open.
  // Arguments a, 1, 2 read entry 2 of sub-array 1.
  ops.define_raw("array-ref", {"array", "index"}, 2, -1,
                 [](std::span<const Value> a) { return array_ref(a[0], a.subspan(1)); });
  // The value stands before the indices because their number varies. Arguments a, 9, 1, 2 store 9
  // as entry 2 of sub-array 1 and return 9.
  ops.define_raw("array-set!", {"array", "value", "index"}, 3, -1,
                 [](std::span<const Value> a) { return array_set(a[0], a[1], a.subspan(2)); });
}

}  // namespace caldrakit
