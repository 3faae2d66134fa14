// Location of a rigid 3-D model (typically a block) in front of the camera:
// four model points (a quad: an origin and three points not coplanar with
// it) are paired with four image points, POSIT (pose from orthography and
// scaling with iterations) gives the pose for the pairing, and the pose is
// accepted when at least 5 projected model edges line up with image
// segments.  The first pose that passes, in the fixed order of the search,
// is the answer.
//
// The camera looks along +z; a camera point (x, y, z) is seen at
// (f·x/z, f·y/z) with f = *focal-length*, image coordinates centred on the
// optical axis.
//
// Degenerate arithmetic fails the test it is in instead of dividing by
// zero: a POSIT estimate whose I or J vector is zero, a camera point at
// z = 0, and a zero-length segment in an edge test all reject the
// hypothesis or the edge.
#pragma once

#include <optional>
#include <vector>

#include "core/num.h"
#include "core/record.h"
#include "core/search.h"
#include "core/value.h"
#include "geometry/angles.h"
#include "geometry/matrix.h"
#include "geometry/point.h"
#include "geometry/vectors.h"

namespace marlib {

using caldrakit::LineSegment;
using caldrakit::Matrix;
using caldrakit::Num;
using caldrakit::NumVector;
using caldrakit::Point;
using caldrakit::Transform;
using caldrakit::Value;

// The parameters, with their setters below.
extern Num focal_length;                 // 760 pixels
extern Num llocate_epsilon;              // 2 pixels
extern Num maximum_posit_iterations;     // 30
extern Num posit_convergence_threshold;  // 1 pixel

struct Quad {
  NumVector origin;
  std::vector<NumVector> three_points;  // M1 − M0, M2 − M0, M3 − M0
  Matrix inverse;                       // of the matrix with those rows
};

struct ModelEdge {
  NumVector p, q;
};

struct LocateModel {
  Value name;
  std::vector<NumVector> points;
  std::vector<ModelEdge> line_segments;
  std::vector<Quad> quads;
};

#define MARLIB_QUAD_FIELDS(F, R) F(R, origin, "origin") F(R, three_points, "three-points") F(R, inverse, "inverse")
CALDRA_DEFINE_RECORD(quad, "quad", MARLIB_QUAD_FIELDS)
#define MARLIB_LOCATE_MODEL_FIELDS(F, R) \
  F(R, name, "name") F(R, points, "points") F(R, line_segments, "line-segments") F(R, quads, "quads")
CALDRA_DEFINE_RECORD(locate_model, "locate:model", MARLIB_LOCATE_MODEL_FIELDS)

// Every four-point set in lexicographic order of positions whose difference
// matrix can be inverted.
LocateModel create_model(const Value& name, const std::vector<NumVector>& points,
                         const std::vector<ModelEdge>& line_segments);
// An axis-aligned box with a corner at the origin: 8 corners, 12 edges.
LocateModel create_block(const Value& name, Num x, Num y, Num z);

std::vector<Point> sop3(const std::vector<Point>& image_points, const std::vector<NumVector>& model_vectors,
                        const NumVector& k, Num s);
bool converged_p(const std::vector<Point>& a, const std::vector<Point>& b);
std::optional<Transform> posit3(const Point& image_origin, const std::vector<Point>& image_points,
                                const NumVector& model_origin, const std::vector<NumVector>& model_vectors,
                                const Matrix& inverse);

Point conjugate(const Point& v);
// |unit(u)·unit(v)| < 0.15; false for a zero vector.
bool orthogonal_p(const Point& u, const Point& v);
// Nearly parallel or anti-parallel; false for a zero-length segment.
bool locate_parallel_p(const LineSegment& s1, const LineSegment& s2);
double distance_from_2d_point_to_line(const Point& point, const LineSegment& segment);
double distance_between_lines(const LineSegment& s1, const LineSegment& s2);
// (P − p)·unit(q − p); a zero-length segment is the division error.
double tangential_position(const Point& point, const LineSegment& segment);
// The length of the part of s2 that s1 covers.
double overlap(const LineSegment& s1, const LineSegment& s2);
// Parallel, at most 2 pixels apart, overlapping more than 0.75 of the
// shorter; false when either has zero length.
bool edge_matches_p(const LineSegment& projected, const LineSegment& image);
// One 2-D segment per model edge; nothing when a corner lands at z = 0.
std::optional<std::vector<LineSegment>> transform_and_project_model(const Transform& pose, const LocateModel& model);
std::optional<Transform> find_model(const std::vector<Point>& image_points,
                                    const std::vector<LineSegment>& image_segments, const LocateModel& model);

// ---------------------------------------------------------------------------
// The value edge.

Value locate_model_to_value(const LocateModel& m);
LocateModel locate_model_from_value(const Value& v);  // "LOCATE:MODEL-NAME error" on a non-model

Value create_model(const Value& name, const Value& points, const Value& line_segments);
Value create_block(const Value& name, const Value& x, const Value& y, const Value& z);
Value sop3(const Value& image_points, const Value& model_vectors, const Value& k, const Value& s);
bool converged_p(const Value& a, const Value& b);
Value posit3(const Value& image_origin, const Value& image_points, const Value& model_origin,
             const Value& model_vectors, const Value& inverse);
Value conjugate(const Value& v);
bool orthogonal_p(const Value& u, const Value& v);
bool locate_parallel_p(const Value& s1, const Value& s2);
Value distance_from_2d_point_to_line(const Value& point, const Value& segment);
Value distance_between_lines(const Value& s1, const Value& s2);
Value tangential_position(const Value& point, const Value& segment);
Value overlap(const Value& s1, const Value& s2);
Value transform_and_project_model(const Value& pose, const Value& model);
Value find_model(const Value& image_points, const Value& image_segments, const Value& model);

// A choice of n elements at increasing positions of the list, in the
// lexicographic order of the positions, the last choice varying fastest:
// for 2 of (A B C), (A B), (A C), (B C).  Each choice takes the elements
// after the position chosen, so an element that occurs twice can still be
// chosen twice but no position is.  For n = 0 the empty list once; no value
// when the list has fewer than n elements or n is negative.
caldrakit::Flow n_distinct_members_of(std::int64_t n, const Value& list, caldrakit::Cont<const Value&> k);

// Each takes a number greater than zero and returns it; anything else
// stops with "SET-FOCAL-LENGTH!: ~A is not a valid focal length",
// "SET-EPSILON!: ~A is not a valid value" and so on.
Value set_focal_length(const Value& x);
Value set_epsilon(const Value& x);
Value set_maximum_posit_iterations(const Value& x);
Value set_posit_convergence_threshold(const Value& x);

}  // namespace marlib
