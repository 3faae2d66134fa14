// Numeric routines of the native layer that the image, tracking and
// motion-model code all use: the two-argument arc tangent, the guarded
// square root, quadratic roots and the closed-form eigen-analysis of 2x2
// symmetric matrices.
#pragma once

#include <cmath>

namespace caldrakit {

// atan2(y, x) in (−π, π], with two fixed answers: 0 at the origin, and −π
// at exactly (x, y) = (−1, 0).  So every other point of the negative x axis
// gives +π (or −π for a y of negative zero).
inline double my_atan2(double y, double x) {
  if (y == 0.0 && x == 0.0) return 0.0;
  if (y == 0.0 && x == -1.0) return -3.141592653589793;
  return std::atan2(y, x);
}

double my_sqrt(double x);  // −1e-7 < x < 0 counts as 0

// Roots of a·t² + b·t + c; a discriminant above −1e-7 and below 0 counts
// as 0.
double quadratic1(double a, double b, double c);  // (−b + √D) / 2a
double quadratic2(double a, double b, double c);  // (−b − √D) / 2a

// The symmetric matrix ((a b) (c d)), b and c the same value.  Off-diagonal
// entries both within (−1e-7, 1e-7) count as a diagonal matrix.
double eigenvalue1(double a, double b, double c, double d);  // the larger
double eigenvalue2(double a, double b, double c, double d);  // the smaller
double eigenvector_angle1(double a, double b, double c, double d);
double eigenvector_angle2(double a, double b, double c, double d);
// Unit eigenvectors (x1, y1) of the larger and (x2, y2) of the smaller.
void eigenvectors(double a, double b, double c, double d, double& x1, double& y1, double& x2, double& y2);
// Raises both eigenvalues of ((a b) (b d)) to at least `floor`, in place.
void clip_symmatrix(double& a, double& b, double& d, double floor);

}  // namespace caldrakit
