/*
 * Computes with vectors of numbers and decides angular order from signs and products alone,
 * without ever computing an angle. Arithmetic is written twice, for typed vectors and for vector
 * values, and the two must stay in step. The angle tests have one implementation, on points, and
 * their generic forms convert to it. Lengths, distances and unit vectors all rest on dot.
 * Element-wise functions of two vectors loop over the first and fetch from the second with a
 * bounds check, so a short second operand ends in an index error.
 */
#include "geometry/vectors.h"

#include "core/error.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// Angle tests.

namespace {

// Sign classes: a coordinate is negative only when it is below zero.
enum class Quadrant { I, II, III, IV };

// Zero counts as non-negative, so both positive half-axes and the zero vector fall in I, (-1, 0)
// in II and (0, -1) in IV.
Quadrant quadrant(const Point& v) {
  if (v.x < Num(0)) return v.y < Num(0) ? Quadrant::III : Quadrant::II;
  return v.y < Num(0) ? Quadrant::IV : Quadrant::I;
}

// T(s, t): y(s)·x(t) > x(s)·y(t); with `or_same` the comparison is >=.
bool turns(const Point& s, const Point& t, bool or_same) {
  // Strictly true when t lies clockwise of s by less than a half turn: from (1, 1) to (1, 0) it
  // compares 1 * 1 with 1 * 0. Parallel, opposite or zero vectors give equal products, which only
  // or_same accepts.
  Num a = s.y * t.x, b = s.x * t.y;
  return or_same ? a >= b : a > b;
}

bool clockwise_test(Point d1, Point d2, Point d3, bool or_same) {
  // The class table restarts at most once with a rotation of the triple;
  // a third round would be an impossible state.
  for (int round = 0; round < 3; ++round) {
    // All three turn by the same angle, so their order is kept, and swapping or negating
    // coordinates adds no rounding. For d1 = (-1, 1), rotate_270 gives (1, 1).
    if (d1.x < Num(0) && d1.y < Num(0)) {
      d1 = rotate_180(d1), d2 = rotate_180(d2), d3 = rotate_180(d3);
    } else if (d1.x < Num(0)) {
      d1 = rotate_270(d1), d2 = rotate_270(d2), d3 = rotate_270(d3);
    } else if (d1.y < Num(0)) {
      d1 = rotate_90(d1), d2 = rotate_90(d2), d3 = rotate_90(d3);
    }
    Quadrant c2 = quadrant(d2), c3 = quadrant(d3);
    bool rotate_left = false;  // restart with (d2, d3, d1)
    switch (c2) {
      case Quadrant::I:
        // With all three in one quadrant, two successive clockwise steps anywhere in the cycle
        // prove the order. For (1, 0), (0, 1), (1, 1) the first step fails, but d2 to d3 and d3 to
        // d1 both hold, so the answer is true.
        if (c3 == Quadrant::I)
          return (turns(d1, d2, or_same) && turns(d2, d3, or_same)) ||
                 (turns(d2, d3, or_same) && turns(d3, d1, or_same)) ||
                 (turns(d3, d1, or_same) && turns(d1, d2, or_same));
        // Here d3 lies outside I, so d2 comes first only if it is clockwise of d1 inside the
        // quadrant; otherwise the sweep reaches it last.
        return turns(d1, d2, or_same);
      case Quadrant::II:
        // The sweep passes IV and III before II, so d3 is met first.
        if (c3 == Quadrant::III || c3 == Quadrant::IV) return false;
        rotate_left = c3 == Quadrant::II;
        break;
      case Quadrant::III:
        if (c3 == Quadrant::II) return true;
        if (c3 == Quadrant::IV) return false;
        rotate_left = c3 == Quadrant::III;
        break;
      case Quadrant::IV:
        if (c3 == Quadrant::II || c3 == Quadrant::III) return true;
        rotate_left = c3 == Quadrant::IV;
        break;
    }
    // Moving the triple round its cycle keeps its cyclic order. The new second vector ends up in
    // I: either d3, which shares d2's class and its rotation, or d1, already there. The next round
    // therefore returns from case I. For example (1, 0), (-1, 0), (0, 1) restarts as (0, 1), (1,
    // 0), (-1, 0) and compares 1 * 1 with 0 * 0. The copies are needed because the assignments
    // overwrite their sources.
    Point a = d1, b = d2, c = d3;
    if (rotate_left)
      d1 = b, d2 = c, d3 = a;
    else
      d1 = c, d2 = a, d3 = b;
  }
  fuck_up();
}

}  // namespace

bool same_angle_p(const Point& u, const Point& v) {
  // Zero vectors match every direction and must be handled before the signs, which would reject
  // (0, 0) against (-3, 7).
  if (u.x == Num(0) && u.y == Num(0)) return true;
  if (v.x == Num(0) && v.y == Num(0)) return true;
  // parallel_p also accepts opposite directions; the sign checks rule those out, as with (2, 4)
  // and (-1, -2).
  if ((u.x < Num(0)) != (v.x < Num(0))) return false;
  if ((u.y < Num(0)) != (v.y < Num(0))) return false;
  return parallel_p(u, v);
}

bool clockwise_angle_p(const Point& d1, const Point& d2, const Point& d3) {
  return clockwise_test(d1, d2, d3, false);
}

bool clockwise_or_same_angle_p(const Point& d1, const Point& d2, const Point& d3) {
  return clockwise_test(d1, d2, d3, true);
}

// ---------------------------------------------------------------------------
// Typed vectors of any length.

const Num& num_at(const NumVector& v, std::size_t i) {
  if (i >= v.size())
    runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(static_cast<long long>(i)));
  return v[i];
}

Num dot(const NumVector& u, const NumVector& v) {
  // Returns an integer 0 without looking at v.
  if (u.empty()) return Num(0);
  Num s = u[0] * num_at(v, 0);
  for (std::size_t i = 1; i < u.size(); ++i) s = s + u[i] * num_at(v, i);
  return s;
}

NumVector cross(const NumVector& u, const NumVector& v) {
  // All six elements are read before any arithmetic, so a short vector stops here; elements past
  // the third are ignored.
  const Num &ux = num_at(u, 0), &uy = num_at(u, 1), &uz = num_at(u, 2);
  const Num &vx = num_at(v, 0), &vy = num_at(v, 1), &vz = num_at(v, 2);
  return NumVector{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

NumVector v_plus(const NumVector& u, const NumVector& v) {
  NumVector out(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) out[i] = u[i] + num_at(v, i);
  return out;
}

NumVector v_(const NumVector& u, const NumVector& v) {
  NumVector out(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) out[i] = u[i] - num_at(v, i);
  return out;
}

NumVector k_times_v(Num k, const NumVector& v) {
  NumVector out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = k * v[i];
  return out;
}

bool v_equal(const NumVector& u, const NumVector& v) {
  // Stops at the first difference, so a short v is an error only if its elements all match: (1 2
  // 3) against (1 3) is false, but against (1 2) it is an index error.
  for (std::size_t i = 0; i < u.size(); ++i)
    if (u[i] != num_at(v, i)) return false;
  return true;
}

bool perpendicular_p(const NumVector& u, const NumVector& v) { return dot(u, v) == Num(0); }
Num magnitude_squared(const NumVector& v) { return dot(v, v); }
Num magnitude(const NumVector& v) { return num_sqrt(magnitude_squared(v)); }
NumVector unit(const NumVector& v) { return k_times_v(Num(1) / magnitude(v), v); }
Num distance_squared(const NumVector& a, const NumVector& b) { return magnitude_squared(v_(b, a)); }
Num distance(const NumVector& a, const NumVector& b) { return num_sqrt(distance_squared(a, b)); }

Value num_vector_to_value(const NumVector& v) {
  std::vector<Value> out;
  out.reserve(v.size());
  for (const Num& n : v) out.push_back(num_to_value(n));
  return make_vector(std::move(out));
}

NumVector num_vector_from_value(const Value& v) {
  // The check comes first because the length is taken before any element is read.
  if (!vector_p(v)) runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", v);
  NumVector out;
  out.reserve(vector_length(v));
  for (const Value& e : vector_elements(v)) out.push_back(num_from_value(e));
  return out;
}

// ---------------------------------------------------------------------------
// Generic forms.

namespace {
const std::vector<Value>& elements_of(const Value& v) {
  // Gives a non-vector first operand the VECTOR-REF error even where no element would be fetched.
  // The result is a reference, so v must outlive its use.
  if (!vector_p(v)) runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", v);
  return vector_elements(v);
}
Point point_arg(const Value& v) { return Point(num_from_value(vector_ref(v, 0)), num_from_value(vector_ref(v, 1))); }
}  // namespace

const Value& x(const Value& v) { return vector_ref(v, 0); }
const Value& y(const Value& v) { return vector_ref(v, 1); }
const Value& z(const Value& v) { return vector_ref(v, 2); }

Value dot(const Value& u, const Value& v) {
  const auto& ue = elements_of(u);
  // With an empty u, v is not examined at all, not even for being a vector.
  if (ue.empty()) return Value(0);
  Value s = mul(ue[0], vector_ref(v, 0));
  for (std::size_t i = 1; i < ue.size(); ++i) s = add(s, mul(ue[i], vector_ref(v, i)));
  return s;
}

// Positive when v lies counter-clockwise of u with y pointing up: (1 0) and (0 1) give 1.
Value cross_2d(const Value& u, const Value& v) { return sub(mul(x(u), y(v)), mul(y(u), x(v))); }

Value cross(const Value& u, const Value& v) {
  return make_vector({sub(mul(y(u), z(v)), mul(z(u), y(v))), sub(mul(z(u), x(v)), mul(x(u), z(v))),
                      sub(mul(x(u), y(v)), mul(y(u), x(v)))});
}

Value v_plus(const Value& u, const Value& v) {
  const auto& ue = elements_of(u);
  std::vector<Value> out;
  out.reserve(ue.size());
  for (std::size_t i = 0; i < ue.size(); ++i) out.push_back(add(ue[i], vector_ref(v, i)));
  return make_vector(std::move(out));
}

Value v_(const Value& u, const Value& v) {
  const auto& ue = elements_of(u);
  std::vector<Value> out;
  out.reserve(ue.size());
  for (std::size_t i = 0; i < ue.size(); ++i) out.push_back(sub(ue[i], vector_ref(v, i)));
  return make_vector(std::move(out));
}

Value k_times_v(const Value& k, const Value& v) {
  const auto& ve = elements_of(v);
  std::vector<Value> out;
  out.reserve(ve.size());
  for (const Value& e : ve) out.push_back(mul(k, e));
  return make_vector(std::move(out));
}

bool v_equal(const Value& u, const Value& v) {
  const auto& ue = elements_of(u);
  for (std::size_t i = 0; i < ue.size(); ++i)
    if (!num_eq(ue[i], vector_ref(v, i))) return false;
  return true;
}

// The three rotations read elements 0 and 1 only and return a new vector of two elements, whatever
// the input length.
Value rotate_90(const Value& v) { return make_vector({negate(y(v)), x(v)}); }
Value rotate_180(const Value& v) { return make_vector({negate(x(v)), negate(y(v))}); }
Value rotate_270(const Value& v) { return make_vector({y(v), negate(x(v))}); }
bool perpendicular_p(const Value& u, const Value& v) { return zero_p(dot(u, v)); }
bool parallel_p(const Value& u, const Value& v) {
  // For (2 4) and (-1 -2) this is 4 + -4 = 0. The comparison is exact, so float rounding can make
  // nearly parallel vectors fail.
  return zero_p(add(mul(negate(y(u)), x(v)), mul(x(u), y(v))));
}
Value magnitude_squared(const Value& v) { return dot(v, v); }
Value magnitude(const Value& v) { return sqrt_value(magnitude_squared(v)); }
Value unit(const Value& v) { return k_times_v(div(Value(1), magnitude(v)), v); }
Value distance_squared(const Value& a, const Value& b) { return magnitude_squared(v_(b, a)); }
Value distance(const Value& a, const Value& b) { return sqrt_value(distance_squared(a, b)); }

// point_arg reads elements 0 and 1, so longer vectors are accepted here and in the two tests
// below, and their further elements have no effect.
bool same_angle_p(const Value& u, const Value& v) { return same_angle_p(point_arg(u), point_arg(v)); }
bool clockwise_angle_p(const Value& d1, const Value& d2, const Value& d3) {
  return clockwise_angle_p(point_arg(d1), point_arg(d2), point_arg(d3));
}
bool clockwise_or_same_angle_p(const Value& d1, const Value& d2, const Value& d3) {
  return clockwise_or_same_angle_p(point_arg(d1), point_arg(d2), point_arg(d3));
}

}  // namespace caldrakit
