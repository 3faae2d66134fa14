/*
 * Solves quadratics in closed form and uses the roots as eigenvalues of 2×2 symmetric matrices.
 * Eigenvectors and their angles follow from the eigenvalues, with nearly diagonal matrices
 * answered directly, and clip_symmatrix rebuilds a matrix from its limited eigenvalues and its
 * vectors.
 */
#include "geometry/native_math.h"

#include <cmath>

namespace caldrakit {

namespace {
// The diagonal test of the 2×2 routines: both off-diagonal entries within
// (−1e-7, 1e-7).
bool diagonal(double b, double c) { return b > -1e-7 && b < 1e-7 && c > -1e-7 && c < 1e-7; }
}  // namespace

double my_sqrt(double x) {
  if (x > -1e-7 && x < 0.0) x = 0.0;
  return std::sqrt(x);
}

double quadratic1(double a, double b, double c) {
  double d = b * b - 4.0 * a * c;
  if (d > -1e-7 && d < 0.0) d = 0.0;
  return (-b + std::sqrt(d)) / (2.0 * a);
}

double quadratic2(double a, double b, double c) {
  double d = b * b - 4.0 * a * c;
  if (d > -1e-7 && d < 0.0) d = 0.0;
  return (-b - std::sqrt(d)) / (2.0 * a);
}

// The larger root of t² − (a + d)·t + (a·d − b²): a = d = 2 and b = 1 give 3, and eigenvalue2
// gives 1.
double eigenvalue1(double a, double b, double, double d) { return quadratic1(1.0, -(a + d), a * d - b * b); }

double eigenvalue2(double a, double b, double, double d) { return quadratic2(1.0, -(a + d), a * d - b * b); }

double eigenvector_angle1(double a, double b, double c, double d) {
  if (diagonal(b, c)) return a < d ? 1.5707963267948966 : 0.0;
  return my_atan2(c, eigenvalue1(a, b, c, d) - d);
}

double eigenvector_angle2(double a, double b, double c, double d) {
  if (diagonal(b, c)) return a < d ? 0.0 : 1.5707963267948966;
  return my_atan2(c, eigenvalue2(a, b, c, d) - d);
}

void eigenvectors(double a, double b, double c, double d, double& x1, double& y1, double& x2, double& y2) {
  if (diagonal(b, c)) {
    if (d > a) {
      x1 = 0.0, y1 = 1.0, x2 = 1.0, y2 = 0.0;
    } else {
      x1 = 1.0, y1 = 0.0, x2 = 0.0, y2 = 1.0;
    }
    return;
  }
  double l1 = eigenvalue1(a, b, c, d), l2 = eigenvalue2(a, b, c, d);
  // (l − d, c) satisfies the matrix's second row for eigenvalue l. Diagonal matrices have to
  // return earlier, since both parts can be 0 there and so would the length divided by.
  x1 = l1 - d, y1 = c;
  x2 = l2 - d, y2 = c;
  double n1 = std::sqrt(x1 * x1 + y1 * y1), n2 = std::sqrt(x2 * x2 + y2 * y2);
  x1 /= n1, y1 /= n1;
  x2 /= n2, y2 /= n2;
}

void clip_symmatrix(double& a, double& b, double& d, double floor) {
  double l1 = eigenvalue1(a, b, b, d), l2 = eigenvalue2(a, b, b, d);
  double L1 = l1 > floor ? l1 : floor;
  double L2 = l2 > floor ? l2 : floor;
  double x1, y1, x2, y2;
  eigenvectors(a, b, b, d, x1, y1, x2, y2);
  // Sums L·v·vᵀ over both unit vectors. For a = d = 1, b = 2 and floor 0, eigenvalues 3 and −1
  // become 3 and 0, and all three entries 1.5.
  a = L1 * x1 * x1 + L2 * x2 * x2;
  b = L1 * x1 * y1 + L2 * x2 * y2;
  d = L1 * y1 * y1 + L2 * y2 * y2;
}

}  // namespace caldrakit
