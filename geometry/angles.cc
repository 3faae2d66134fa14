/*
 * Wraps angles into one range, averages and compares them, and builds, chains and applies rigid
 * 3-D transforms. Sums and differences of angles pass through the same wrapping step, and the
 * separation of two angles rests on those differences. The transform functions work on C++
 * structs; the overloads at the end convert generic values, call the struct forms and convert the
 * result back.
 */
#include "geometry/angles.h"

#include <cmath>

#include "core/error.h"
#include "core/globals.h"

namespace caldrakit {

double degrees_to_radians(double d) { return two_pi_over_360 * d; }
double radians_to_degrees(double r) { return three_sixty_over_two_pi * r; }

double normalize_rotation(double theta) {
  // Beyond this magnitude the steps of 2π would take too long to finish (or
  // never change the angle at all); the system's angles stay far below it.
  constexpr double largest = 1073741824.0;
  // The negated test also catches NaN, for which every comparison is false; NaN would otherwise
  // skip both loops and be returned.
  if (!(std::fabs(theta) <= largest)) panic("NORMALIZE-ROTATION: angle out of range: ~s", theta);
  while (theta > pi) theta -= two_pi;
  while (theta <= minus_pi) theta += two_pi;
  return theta;
}

// The range limit applies to the sum, not to the operands: 2^30 plus 2^30 is refused although each
// alone is accepted.
double rotation_plus(double a, double b) { return normalize_rotation(a + b); }
double rotation_(double a, double b) { return normalize_rotation(a - b); }

// Wrapping comes before the absolute value: 3.0 and -3.0 differ by 6, which wraps to about 0.283.
double angle_separation(double a, double b) {
  return std::min(std::fabs(rotation_(b, a)), std::fabs(rotation_(a, b)));
}

Matrix rotation_matrix_2d(double theta) {
  double c = std::cos(theta), s = std::sin(theta);
  // Subtracting from 0.0 gives plain 0.0 for a zero sine, where negation would give -0.0.
  return Matrix{{Num(c), Num(0.0 - s)}, {Num(s), Num(c)}};
}

// Adds the unit vectors of the angles and takes the direction of the sum, so 3.0 and -3.0 average
// to π, not 0. An empty vector gives 0.
double mean_angle(const std::vector<double>& angles) {
  double s = 0, c = 0;
  for (double a : angles) s += std::sin(a);
  for (double a : angles) c += std::cos(a);
  return std::atan2(s, c);
}

Value transform_to_value(const Transform& t) {
  return make_transform(num_vector_to_value(t.translation), matrix_to_value(t.rotation));
}

Transform transform_from_value(const Value& v) {
  Value translation = transform_translation(v);
  Value rotation = transform_rotation(v);
  return Transform{num_vector_from_value(translation), matrix_from_value(rotation)};
}

Transform create_transform(double ax, double ay, double az, Num x, Num y, Num z) {
  double a = degrees_to_radians(ax), b = degrees_to_radians(ay), g = degrees_to_radians(az);
  Num one(1), zero(0);
  Matrix rx = make_3_by_3_matrix(one, zero, zero, zero, Num(std::cos(a)), Num(std::sin(a)), zero,
                                 Num(0.0 - std::sin(a)), Num(std::cos(a)));
  Matrix ry = make_3_by_3_matrix(Num(std::cos(b)), zero, Num(std::sin(b)), zero, one, zero,
                                 Num(0.0 - std::sin(b)), zero, Num(std::cos(b)));
  Matrix rz = make_3_by_3_matrix(Num(std::cos(g)), Num(std::sin(g)), zero, Num(0.0 - std::sin(g)),
                                 Num(std::cos(g)), zero, zero, zero, one);
  // The rightmost factor acts on a vector first, so the turn by az comes before those by ay and
  // ax.
  return Transform{NumVector{x, y, z}, m_times(m_times(rx, ry), rz)};
}

// Expands R2·(R1·v + T1) + T2, which is why t2's rotation also turns t1's translation.
Transform compose_transforms(const Transform& t1, const Transform& t2) {
  return Transform{v_plus(m_times_v(t2.rotation, t1.translation), t2.translation),
                   m_times(t2.rotation, t1.rotation)};
}

NumVector apply_transform(const Transform& t, const NumVector& v) {
  return v_plus(m_times_v(t.rotation, v), t.translation);
}

Point project(const NumVector& v, Num f) {
  // With f = 10 and v = (2, 4, 5), k is 2 and the point is (4, 8).
  Num k = f / num_at(v, 2);
  return Point(k * num_at(v, 0), k * num_at(v, 1));
}

Value compose_transforms(const Value& t1, const Value& t2) {
  // A separate statement fixes the order: t1 is converted before t2, which argument evaluation
  // alone would not guarantee.
  Transform a = transform_from_value(t1);
  return transform_to_value(compose_transforms(a, transform_from_value(t2)));
}
Value apply_transform(const Value& t, const Value& v) {
  Transform a = transform_from_value(t);
  return num_vector_to_value(apply_transform(a, num_vector_from_value(v)));
}
Value project(const Value& v, const Value& f) {
  return point_to_value(project(num_vector_from_value(v), num_from_value(f)));
}

}  // namespace caldrakit
