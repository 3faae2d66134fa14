// Points and directions as vectors of numbers: their arithmetic and the
// exact tests of angular order.
//
// Two forms of every operation:
//   - typed, on `Point` (2-D) and `NumVector` (any length), for the hot paths;
//   - generic, on vector values of numbers, for code at the edges.
// Both follow the arithmetic of values (integer with integer stays an
// integer, any float makes a float), so they give the same written text.
//
// Nothing here uses a tolerance.  "Clockwise" is the sense of a frame whose
// y axis points up, from (1, 0) towards (0, -1): counter-clockwise as seen in
// an image, where y grows downwards.
//
// Names of operations spelled with symbols: `v+` is v_plus, `v-` is v_,
// `k*v` is k_times_v, `v=` is v_equal.
#pragma once

#include <vector>

#include "core/num.h"
#include "core/value.h"
#include "geometry/point.h"

namespace caldrakit {

using NumVector = std::vector<Num>;

inline Point operator+(const Point& a, const Point& b) { return Point(a.x + b.x, a.y + b.y); }
inline Point operator-(const Point& a, const Point& b) { return Point(a.x - b.x, a.y - b.y); }
inline Point operator*(Num k, const Point& v) { return Point(k * v.x, k * v.y); }

// ---------------------------------------------------------------------------
// Typed 2-D points.

inline Num dot(const Point& u, const Point& v) { return u.x * v.x + u.y * v.y; }
inline Num cross_2d(const Point& u, const Point& v) { return u.x * v.y - u.y * v.x; }
inline Point v_plus(const Point& u, const Point& v) { return u + v; }
inline Point v_(const Point& u, const Point& v) { return u - v; }
inline Point k_times_v(Num k, const Point& v) { return k * v; }
inline bool v_equal(const Point& u, const Point& v) { return u.x == v.x && u.y == v.y; }
inline Point rotate_90(const Point& v) { return Point(-v.y, v.x); }
inline Point rotate_180(const Point& v) { return Point(-v.x, -v.y); }
inline Point rotate_270(const Point& v) { return Point(v.y, -v.x); }
inline bool perpendicular_p(const Point& u, const Point& v) { return dot(u, v) == Num(0); }
// (-y(u))·x(v) + x(u)·y(v) is exactly zero.
inline bool parallel_p(const Point& u, const Point& v) { return perpendicular_p(rotate_90(u), v); }
inline Num magnitude_squared(const Point& v) { return dot(v, v); }
inline Num magnitude(const Point& v) { return num_sqrt(magnitude_squared(v)); }
// The reciprocal of the length first, then multiplied into each element; a
// zero vector stops with the division error.
inline Point unit(const Point& v) { return k_times_v(Num(1) / magnitude(v), v); }
inline Num distance_squared(const Point& a, const Point& b) { return magnitude_squared(b - a); }
inline Num distance(const Point& a, const Point& b) { return num_sqrt(distance_squared(a, b)); }

bool same_angle_p(const Point& u, const Point& v);
// Turning clockwise from d1, d2 is met strictly before d3.
bool clockwise_angle_p(const Point& d1, const Point& d2, const Point& d3);
// As clockwise_angle_p, but d2 may also have the direction of d1 or d3.
bool clockwise_or_same_angle_p(const Point& d1, const Point& d2, const Point& d3);

// ---------------------------------------------------------------------------
// Typed vectors of any length.  The element-wise operations run over the
// length of the first vector; a shorter second vector stops with the
// run-time index error.  distance_squared and distance take b - a, so the
// second argument sets their length.

Num dot(const NumVector& u, const NumVector& v);
NumVector cross(const NumVector& u, const NumVector& v);  // 3-vectors
NumVector v_plus(const NumVector& u, const NumVector& v);
NumVector v_(const NumVector& u, const NumVector& v);
NumVector k_times_v(Num k, const NumVector& v);
bool v_equal(const NumVector& u, const NumVector& v);
bool perpendicular_p(const NumVector& u, const NumVector& v);
Num magnitude_squared(const NumVector& v);
Num magnitude(const NumVector& v);
NumVector unit(const NumVector& v);
Num distance_squared(const NumVector& a, const NumVector& b);
Num distance(const NumVector& a, const NumVector& b);

// Element i of v, or the run-time index error of VECTOR-REF.
const Num& num_at(const NumVector& v, std::size_t i);

Value num_vector_to_value(const NumVector& v);
NumVector num_vector_from_value(const Value& v);  // run-time error on a non-vector or non-number
inline Point point_of(const NumVector& v) { return Point(num_at(v, 0), num_at(v, 1)); }
inline NumVector num_vector_of(const Point& p) { return NumVector{p.x, p.y}; }

// ---------------------------------------------------------------------------
// Generic forms on vector values of numbers.

const Value& x(const Value& v);
const Value& y(const Value& v);
const Value& z(const Value& v);
Value dot(const Value& u, const Value& v);
Value cross_2d(const Value& u, const Value& v);
Value cross(const Value& u, const Value& v);
Value v_plus(const Value& u, const Value& v);
Value v_(const Value& u, const Value& v);
Value k_times_v(const Value& k, const Value& v);
bool v_equal(const Value& u, const Value& v);
Value rotate_90(const Value& v);
Value rotate_180(const Value& v);
Value rotate_270(const Value& v);
bool perpendicular_p(const Value& u, const Value& v);
bool parallel_p(const Value& u, const Value& v);
Value magnitude_squared(const Value& v);
Value magnitude(const Value& v);
Value unit(const Value& v);
Value distance_squared(const Value& a, const Value& b);
Value distance(const Value& a, const Value& b);
bool same_angle_p(const Value& u, const Value& v);
bool clockwise_angle_p(const Value& d1, const Value& d2, const Value& d3);
bool clockwise_or_same_angle_p(const Value& d1, const Value& d2, const Value& d3);

}  // namespace caldrakit
