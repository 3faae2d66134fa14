/*
 * Solves quadratics and diagonalises symmetric matrices. The typed jacobi rotates away the entries
 * above the diagonal, pass after pass, until they are exactly zero, gathers the rotations in v and
 * sorts the result. The getters, clip_eigenvalues and the 2×2 angles build on it and keep nothing
 * between calls; the Value forms convert, call the typed form and convert back.
 */
#include "geometry/eigen.h"

#include <cmath>

#include "core/error.h"
#include "core/globals.h"

namespace caldrakit {

namespace {
Num quadratic(Num a, Num b, Num c, bool plus) {
  Num d = b * b - Num(4.0) * (a * c);
  // Rounding can push the D of a double root just below zero; 0.0 keeps the square root defined.
  if (d < Num(0) && -d < Num(epsilon)) d = Num(0.0);
  if (d < Num(0)) runtime_error("SQRT", "Argument must be a non-negative NUMBER: ~s", num_to_value(d));
  Num root = num_sqrt(d);
  return (plus ? -b + root : -b - root) / (Num(2.0) * a);
}
}  // namespace

Num quadratic1(Num a, Num b, Num c) { return quadratic(a, b, c, true); }
Num quadratic2(Num a, Num b, Num c) { return quadratic(a, b, c, false); }

EigenDecomposition jacobi(const Matrix& m) {
  std::size_t n = matrix_rows(m);
  bool symmetric = n == matrix_columns(m);
  for (std::size_t i = 0; symmetric && i < n; ++i)
    for (std::size_t j = 0; symmetric && j < n; ++j)
      if (matrix_ref(m, i, j) != matrix_ref(m, j, i)) symmetric = false;
  if (!symmetric) panic("Can only compute eigenvalues/eigenvectors of a symmetric matrix");

  Matrix a(m.begin(), m.end());
  // d is the running diagonal, b its value when the pass began, z the changes made during the
  // pass. The diagonal of a goes stale, and only entries above it are used.
  NumVector d(n), b(n), z(n, Num(0.0));
  for (std::size_t k = 0; k < n; ++k) d[k] = b[k] = m[k][k];
  Matrix v = identity_matrix(n);

  // With tau = s / (1 + c) this is first = c·x − s·y and second = s·x + c·y. Both old values are
  // saved first because each result needs both.
  auto rotate = [](Num& first, Num& second, Num s, Num tau) {
    Num x = first, y = second;
    first = x - s * (y + x * tau);
    second = y + s * (x - y * tau);
  };

  for (int pass = 0;; ++pass) {
    if (pass > 50) panic("Too many iterations in JACOBI");
    // Rows from the last down, and within a row from the last column down.
    Num sum(0);
    for (std::size_t p = n; p-- > 0;) {
      Num row(0);
      for (std::size_t q = n; q-- > p + 1;) row = row + num_abs(a[p][q]);
      sum = sum + row;
    }
    if (sum == Num(0)) break;
    // The first three passes leave small entries alone: n = 3 and sum = 9 give 0.2 · 9 / 9 = 0.2.
    Num threshold = pass < 3 ? Num(0.2) * sum / Num(std::int64_t(n * n)) : Num(0.0);
    for (std::size_t p = 0; p + 1 < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        Num w = Num(100.0) * num_abs(a[p][q]);
        if (pass > 3 && num_abs(d[p]) + w == num_abs(d[p]) && num_abs(d[q]) + w == num_abs(d[q])) {
          a[p][q] = Num(0.0);
          continue;
        }
        // Even at threshold 0 a zero entry is skipped, so theta never divides by zero.
        if (!(num_abs(a[p][q]) > threshold)) continue;
        Num h = d[q] - d[p];
        Num t;
        // For an h this large theta · theta might overflow, and a[p][q] / h is what the other
        // branch tends to.
        if (num_abs(h) + w == num_abs(h)) {
          t = a[p][q] / h;
        } else {
          Num theta = Num(0.5) * h / a[p][q];
          // The smaller root of t² + 2·theta·t − 1 = 0, a turn of at most 45°. For [[2, 1], [1,
          // 2]] theta is 0, t is 1 and the diagonal becomes 1 and 3.
          t = Num(1) / (num_abs(theta) + num_sqrt(theta * theta + Num(1.0)));
          if (theta < Num(0)) t = -t;
        }
        Num c = Num(1) / num_sqrt(t * t + Num(1.0));
        Num s = t * c;
        Num tau = s / (c + Num(1.0));
        h = t * a[p][q];
        z[p] = z[p] - h;
        z[q] = z[q] + h;
        d[p] = d[p] - h;
        d[q] = d[q] + h;
        a[p][q] = Num(0.0);
        for (std::size_t j = 0; j < n; ++j) {
          if (j < p)
            rotate(a[j][p], a[j][q], s, tau);
          else if (p < j && j < q)
            rotate(a[p][j], a[j][q], s, tau);
          else if (j > q)
            rotate(a[p][j], a[q][j], s, tau);
          rotate(v[j][p], v[j][q], s, tau);
        }
      }
    for (std::size_t k = 0; k < n; ++k) {
      b[k] = b[k] + z[k];
      d[k] = b[k];
      z[k] = Num(0.0);
    }
  }

  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::size_t k = i;
    Num best = d[i];
    for (std::size_t j = i + 1; j < n; ++j)
      if (d[j] >= best) k = j, best = d[j];
    if (k != i) {
      d[k] = d[i];
      d[i] = best;
      for (std::size_t j = 0; j < n; ++j) std::swap(v[j][i], v[j][k]);
    }
  }
  return EigenDecomposition{d, transpose(v)};
}

NumVector eigenvalues(const Matrix& m) { return jacobi(m).values; }
Matrix eigenvectors(const Matrix& m) { return jacobi(m).vectors; }

Matrix clip_eigenvalues(const Matrix& m, const NumVector& minima) {
  EigenDecomposition e = jacobi(m);
  NumVector clipped(e.values.size());
  // Minima apply after sorting: eigenvalues 3 and 1 with minima 2 and 2 become 3 and 2.
  for (std::size_t k = 0; k < clipped.size(); ++k)
    clipped[k] = e.values[k] >= num_at(minima, k) ? e.values[k] : num_at(minima, k);
  return m_times(transpose(e.vectors), m_times(vector_to_diagonal_matrix(clipped), e.vectors));
}

namespace {
double eigenvector_angle(const Matrix& m, bool larger) {
  // Without off-diagonal entries the vector used below can be (0, 0), which has no direction. On
  // equal diagonal entries the two angles still differ by half_pi.
  if (num_abs(matrix_ref(m, 1, 0)) < Num(epsilon) && num_abs(matrix_ref(m, 0, 1)) < Num(epsilon)) {
    if (larger) return matrix_ref(m, 0, 0) >= matrix_ref(m, 1, 1) ? 0.0 : half_pi;
    return matrix_ref(m, 0, 0) < matrix_ref(m, 1, 1) ? 0.0 : half_pi;
  }
  Num lambda = num_at(eigenvalues(m), larger ? 0 : 1);
  // (lambda − m11, m10) solves the second row of the eigenvector equation: [[2, 1], [1, 2]] with
  // lambda = 3 gives atan2(1, 1), or 45°.
  return std::atan2(matrix_ref(m, 1, 0).v, (lambda - matrix_ref(m, 1, 1)).v);
}
}  // namespace

double eigenvector_angle1(const Matrix& m) { return eigenvector_angle(m, true); }
double eigenvector_angle2(const Matrix& m) { return eigenvector_angle(m, false); }

Value jacobi(const Value& m) {
  EigenDecomposition e = jacobi(matrix_from_value(m));
  return list({num_vector_to_value(e.values), matrix_to_value(e.vectors)});
}
Value eigenvalues(const Value& m) { return num_vector_to_value(eigenvalues(matrix_from_value(m))); }
Value eigenvectors(const Value& m) { return matrix_to_value(eigenvectors(matrix_from_value(m))); }
Value clip_eigenvalues(const Value& m, const Value& minima) {
  return matrix_to_value(clip_eigenvalues(matrix_from_value(m), num_vector_from_value(minima)));
}

}  // namespace caldrakit
