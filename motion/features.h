// The features of an ellipse movie: the angle helpers, the 18 feature
// operations with their column values, their analytic partial derivatives,
// the object count of a movie and two further distances between ellipses.
//
// Frame roles.  A feature value describes frame t + 2 and reads nothing
// older than frame t.  For one object r, p and q are its ellipses in frames
// t, t + 1 and t + 2; for a pair (i, j), A and B are objects i and j in frame
// t + 2 and A1 and B1 the same objects in frame t + 1.  The arguments of each
// operation, in order: rows 1 to 5 (p q), rows 6 to 10 (r p q), rows 11 to
// 14 (A B), rows 15 to 18 (A1 B1 A B).
//
// Column value: the feature's value, doubled for angular-velocity,
// difference-between-the-orientations-of-the-major-axes and mouthful (one
// axis difference in [−π/2, π/2] becomes a full-circle angle); their finite
// differences are not doubled.
//
// Partial derivatives.  A partial-derivative ellipse holds, in its five
// fields, the partials of one column value with respect to the x0, y0, t0, a
// and b of one argument.  Wrap-arounds and the choice inside
// symmetric-radial-distance are not differentiated: every t0 in an angle
// term contributes ±1 (±2 in doubled columns).  Degenerate pairs give the
// zero ellipse, whole: a partial into which a direction θ(P, Q) enters is
// zero when x0(P) = x0(Q), and one into which a distance D(P, Q) enters is
// zero when D(P, Q) = 0.  These tests come before any division.
//
// The eccentricity a/b of an ellipse with b = 0 is not defined: features 5
// and 10 and their partials stop on it with the division error
// ("Divisor is equal to 0: 0.").
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/value.h"
#include "motion/psi.h"

namespace marlib {

// An ellipse as five doubles: centre (x0, y0), axis orientation t0 and the
// semi-axes a and b; also a partial-derivative ellipse.
struct EllipseD {
  double x0 = 0, y0 = 0, t0 = 0, a = 0, b = 0;
};

// The fields of an ellipse record as doubles ("ELLIPSE-X0 error" and so on
// for a value that is not an ellipse).
EllipseD ellipse_d_of(const Value& e);
// A new ellipse record of floats; a zero field is written 0.0, never −0.0
// (all zero fields are one shared 0.0).
Value partial_to_value(const EllipseD& d);

// The direction from p to q, atan2(y(p) − y(q), x(q) − x(p)), in (−π, π];
// 0 when p = q.
double orientation(double px, double py, double qx, double qy);
Value orientation(const Value& p, const Value& q);  // on two points
// x if |x| < |y|, otherwise y.
double min_abs(double x, double y);
Value min_abs(const Value& x, const Value& y);
// min-abs (radial-distance α β) (radial-distance (α + π) β), in [−π/2, π/2].
double symmetric_radial_distance(double alpha, double beta);

// The number of arguments of a feature operation (2, 3 or 4).
int feature_arity(Feature f);
// The argument (0 .. arity − 1) that frame role N (0 = t + 2, 1 = t + 1,
// 2 = t) of object L ('a' or 'b') is, or -1 when the feature reads no such
// ellipse.
int feature_argument(Feature f, int frame, char object);
// The name of the derivative operation for an argument, such as
// "d-mouthful/d-ellipse0b".
std::string derivative_name(Feature f, int argument);

// The feature's value and its column value on ellipses in the operation's
// argument order (feature_arity(f) of them).
double feature_value(Feature f, std::span<const EllipseD* const> args);
double column_value(Feature f, std::span<const EllipseD* const> args);
// The partial-derivative ellipse of the column value with respect to
// args[argument].
EllipseD column_partial(Feature f, int argument, std::span<const EllipseD* const> args);

// The same on library values: the arguments are ellipse records; a wrong
// number of them is refused by the console's call.
Value feature_value(Feature f, std::span<const Value> args);
Value column_partial(Feature f, int argument, std::span<const Value> args);

// `ellipse-movie-kk`: the length of frame 0's list.  A movie of no frames
// stops with "Can't get number of ellipses from empty ellipse movie", frames
// of different lengths with "Frames don't all have same number of ellipses";
// a value that is not a vector with the run-time error of vector access.
int ellipse_movie_kk(const Value& movie);

// An ellipse movie as doubles, frame by frame.
struct EllipseMovie {
  int kk = 0;
  int frames = 0;
  std::vector<EllipseD> ellipses;  // frame f, object k at f·kk + k
  const EllipseD& at(int f, int k) const { return ellipses[std::size_t(f) * std::size_t(kk) + std::size_t(k)]; }
};
// The movie with the checks of ellipse_movie_kk, then every ellipse read.
EllipseMovie ellipse_movie_of(const Value& movie);

// The distance between the points (x0 − a·cos t0, y0 − b·sin t0) of the two
// ellipses.
double new_distance_between_ellipse_centres(const EllipseD& e1, const EllipseD& e2);
// The least distance between the points (x0 + a·cos(t0 + φ), y0 + b·sin(t0 +
// φ)) of the two ellipses over (φ1, φ2), found by a direction-set search
// from (0, 0) with line minimisations; "Too many iterations in routine
// POWELL" after *itmax-powell* passes.
double newer_distance_between_ellipse_centres(const EllipseD& e1, const EllipseD& e2);

}  // namespace marlib
