// Angle arithmetic (radians unless a name says degrees) and 3-D rigid
// transforms: rotation about three axes given in degrees, composition,
// application to a point, perspective projection.
//
// `rotation+` is rotation_plus and `rotation-` is rotation_.
#pragma once

#include <vector>

#include "core/num.h"
#include "core/record.h"
#include "core/value.h"
#include "geometry/matrix.h"

namespace caldrakit {

double degrees_to_radians(double d);
double radians_to_degrees(double r);
// θ modulo 2π in (-π, π], by repeated steps of 2π.  An angle that is not a
// number or larger in magnitude than 2^30 stops with the panic
// "NORMALIZE-ROTATION: angle out of range: ~s".
double normalize_rotation(double theta);
double rotation_plus(double a, double b);
double rotation_(double a, double b);
double angle_separation(double a, double b);  // 0 to π
Matrix rotation_matrix_2d(double theta);      // ((cos, -sin), (sin, cos))
double mean_angle(const std::vector<double>& angles);

// A rigid transform: v -> rotation·v + translation.
struct Transform {
  NumVector translation;  // 3 numbers
  Matrix rotation;        // 3×3
};

#define CALDRA_TRANSFORM_FIELDS(F, R) F(R, translation, "translation") F(R, rotation, "rotation")
CALDRA_DEFINE_RECORD(transform, "transform", CALDRA_TRANSFORM_FIELDS)

Value transform_to_value(const Transform& t);
Transform transform_from_value(const Value& v);  // "TRANSFORM-TRANSLATION error" on a non-transform

// Rotation Rx(ax)·Ry(ay)·Rz(az) of angles in degrees, translation (x, y, z).
Transform create_transform(double ax, double ay, double az, Num x, Num y, Num z);
// Applies t1, then t2.
Transform compose_transforms(const Transform& t1, const Transform& t2);
NumVector apply_transform(const Transform& t, const NumVector& v);
// (f / z(v))·(x(v), y(v)); z = 0 stops with the division error.
Point project(const NumVector& v, Num f);

// Generic forms on transform records and point values.
Value compose_transforms(const Value& t1, const Value& t2);
Value apply_transform(const Value& t, const Value& v);
Value project(const Value& v, const Value& f);

}  // namespace caldrakit
