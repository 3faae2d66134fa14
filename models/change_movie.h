// A movie of rigid plane objects described by physical quantities: records
// for the movie, its frames and its objects, the conversion of a plain movie
// (frames of objects, each a list of 2-D points) into them, the finite-
// difference motion estimates it uses, a little test data, and the area of a
// convex polygon by Heron's formula (the area term of the tracker's frame-to-
// frame correspondence).
//
// Everything here works on values, in the generic arithmetic.  The object
// fields `v.` and `w.` (acceleration, angular acceleration) are spelled
// v_dot and w_dot in C++.
#pragma once

#include "core/record.h"
#include "core/value.h"

namespace marlib {

using caldrakit::Value;

#define MARLIB_MOVIE_FIELDS(F, R) F(R, frames, "frames")
CALDRA_DEFINE_RECORD(movie, "movie", MARLIB_MOVIE_FIELDS)

#define MARLIB_FRAME_FIELDS(F, R) \
  F(R, number, "number") F(R, objects, "objects") F(R, contacts, "contacts") F(R, models, "models")
CALDRA_DEFINE_RECORD(frame, "frame", MARLIB_FRAME_FIELDS)

#define MARLIB_OBJECT_FIELDS(F, R)                                                          \
  F(R, name, "name") F(R, flag, "flag") F(R, points, "points") F(R, m, "m") F(R, i, "i") \
      F(R, r, "r") F(R, v, "v") F(R, w, "w") F(R, v_dot, "v.") F(R, w_dot, "w.")
CALDRA_DEFINE_RECORD(object, "object", MARLIB_OBJECT_FIELDS)

// The triangle's area by Heron's formula, the product under the root
// clamped at 0.0; 2-D or 3-D points.
Value debugging_hero(const Value& p1, const Value& p2, const Value& p3);
// The fan sum from the first point of a list, added from the last triangle
// back to the first; the integer 0 for fewer than three points.
Value debugging_area_of_convex_polygon(const Value& points);

// (x, y, 0.0) in floating point.
Value vertex_2d_to_vertex_3d(const Value& point);
// The orientation of the principal axis of a vector of points.
Value calculate_motion(const Value& points);
// 0.5 x (centroid(after) - centroid(before)).
Value calculate_velocity(const Value& before, const Value& after);
// angle(after) - angle(before), not halved.
Value calculate_angular_velocity(const Value& before, const Value& after);
Value calculate_acceleration(const Value& before, const Value& now, const Value& after);
Value calculate_angular_acceleration(const Value& before, const Value& now, const Value& after);

// One object's outline in the current frame (a list of 2-D points) and in
// the neighbouring frames.
Value polygon_to_object(const Value& points, const Value& before, const Value& after);
// A plain frame with its neighbours (false at either end of the movie,
// which counts as the one-point outline at the origin).
Value jframe_to_rframe(const Value& number, const Value& frame, const Value& before,
                       const Value& after);
Value jmovie_to_rmovie(const Value& movie);

// The built-in test data: two lists of three collinear points, plain frames
// and a plain movie of three frames.
extern Value polygon1, polygon2, jframe, jframe1, jframe2, velk;

}  // namespace marlib
