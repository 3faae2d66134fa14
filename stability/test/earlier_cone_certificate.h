// The cone certificate as it was first written (a tableau that keeps both
// halves of every split variable), kept to judge the certificate against:
// it must answer exactly the programs this one answers, the same way.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "stability/cone_certificate.h"

namespace marlib::test::earlier {


inline constexpr double kPivotTolerance = 1e-11;
inline constexpr double kRayMargin = 1e-6;
inline constexpr double kDualTolerance = 1e-9;
inline constexpr double kResidue = 1e-9;

// Work space kept between calls: the search asks thousands of these a frame.
struct Work {
  std::vector<double> tableau, reduced, vector;
  std::vector<double> step, moved, norms, products;  // for a ray stepped inside its faces
  std::vector<int> basic;
};

inline bool ray_holds(const Presolved& p, const std::vector<double>& v) {
  const int m = p.a.rows, n = p.a.cols;
  double norm = 0.0, c_norm = 0.0, cv = 0.0;
  for (int j = 0; j < n; ++j) {
    norm = std::fmax(norm, std::fabs(v[std::size_t(j)]));
    c_norm += std::fabs(p.c[std::size_t(j)]);
    cv += p.c[std::size_t(j)] * v[std::size_t(j)];
  }
  if (!(cv > kRayMargin * c_norm * norm)) return false;
  for (int r = 0; r < m; ++r) {
    const double* a = p.a.row(r);
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += a[j] * v[std::size_t(j)];
    if (!(s <= 0.0)) return false;
  }
  return true;
}

// The simplex on the split variables, from the slack basis.  It ends with
// a ray (its n entries in w.vector), at the optimum (the multipliers of the
// m rows in w.vector), or at the pivot bound.
enum class Ending { ray, optimum, bound };

inline Ending run_simplex(const Presolved& p, Work& w) {
  const int m = p.a.rows, n = p.a.cols;
  // Variables: v+ (0..n-1), v- (n..2n-1), the slack of row i (2n+i).  Every
  // row is the equation sum_j T[i][j] x_j = 0, its basic variable with
  // coefficient 1; the constants are all 0.
  const int columns = 2 * n + m;
  const std::size_t width = std::size_t(columns);
  w.tableau.assign(std::size_t(m) * width, 0.0);
  w.reduced.assign(width, 0.0);
  w.basic.resize(std::size_t(m));
  for (int i = 0; i < m; ++i) {
    const double* a = p.a.row(i);
    double* t = &w.tableau[std::size_t(i) * width];
    for (int j = 0; j < n; ++j) {
      t[j] = a[j];
      t[n + j] = -a[j];
    }
    t[2 * n + i] = 1.0;
    w.basic[std::size_t(i)] = 2 * n + i;
  }
  for (int j = 0; j < n; ++j) {
    w.reduced[std::size_t(j)] = p.c[std::size_t(j)];
    w.reduced[std::size_t(n + j)] = -p.c[std::size_t(j)];
  }
  const int pivot_bound = 20 * (m + columns) + 100;
  for (int pivots = 0; pivots < pivot_bound; ++pivots) {
    int q = -1;
    for (int j = 0; j < columns && q < 0; ++j)
      if (w.reduced[std::size_t(j)] > kPivotTolerance) q = j;
    if (q < 0) {
      // At the optimum the multiplier of row i is minus its slack's
      // reduced cost.
      w.vector.assign(std::size_t(m), 0.0);
      for (int i = 0; i < m; ++i) w.vector[std::size_t(i)] = std::fmax(0.0, -w.reduced[std::size_t(2 * n + i)]);
      return Ending::optimum;
    }
    int r = -1;
    for (int i = 0; i < m; ++i)
      if (w.tableau[std::size_t(i) * width + std::size_t(q)] > kPivotTolerance &&
          (r < 0 || w.basic[std::size_t(i)] < w.basic[std::size_t(r)]))
        r = i;
    if (r < 0) {
      // Nothing stops column q: x_q = 1, and each basic variable moves by
      // minus its row's entry.
      w.vector.assign(std::size_t(n), 0.0);
      auto add = [&](int variable, double amount) {
        if (variable < n)
          w.vector[std::size_t(variable)] += amount;
        else if (variable < 2 * n)
          w.vector[std::size_t(variable - n)] -= amount;
      };
      add(q, 1.0);
      for (int i = 0; i < m; ++i) add(w.basic[std::size_t(i)], -w.tableau[std::size_t(i) * width + std::size_t(q)]);
      return Ending::ray;
    }
    double* pr = &w.tableau[std::size_t(r) * width];
    double pivot = pr[q];
    for (int j = 0; j < columns; ++j) pr[j] /= pivot;
    pr[q] = 1.0;
    for (int i = 0; i < m; ++i) {
      if (i == r) continue;
      double* t = &w.tableau[std::size_t(i) * width];
      double f = t[q];
      if (f == 0.0) continue;
      for (int j = 0; j < columns; ++j) t[j] -= f * pr[j];
      t[q] = 0.0;
    }
    double f = w.reduced[std::size_t(q)];
    for (int j = 0; j < columns; ++j) w.reduced[std::size_t(j)] -= f * pr[j];
    w.reduced[std::size_t(q)] = 0.0;
    w.basic[std::size_t(r)] = q;
  }
  return Ending::bound;
}

// A ray the simplex ends with lies on the faces of the rows it met, where
// rounding may leave a product of 1e-16 on the wrong side of zero.  When
// the rows it nearly keeps all lose from one step d (every A_r.d < 0), a
// short step along d that keeps the other rows and the gain gives a ray
// strictly inside those faces, which is then checked as any other ray.
// The steps tried: against the sum of those rows (each scaled to a largest
// entry of 1), the step the simplex finds for them, then along each axis
// either way.
inline bool pushed_ray_holds(const Presolved& p, std::vector<double>& v, Work& w) {
  const int m = p.a.rows, n = p.a.cols;
  double norm = 0.0;
  for (int j = 0; j < n; ++j) norm = std::fmax(norm, std::fabs(v[std::size_t(j)]));
  if (!(norm > 0.0)) return false;
  constexpr double kNear = 1e-9;
  auto row_norm = [&](const double* a) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s = std::fmax(s, std::fabs(a[j]));
    return s;
  };
  auto product = [&](const double* a, const double* x) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += a[j] * x[j];
    return s;
  };
  // Per row: its largest entry, its product with the ray, whether it is
  // near (kept to within 1e-9 of its size).
  w.norms.resize(std::size_t(m));
  w.products.resize(std::size_t(m));
  w.step.assign(std::size_t(n), 0.0);
  int near = 0;
  for (int r = 0; r < m; ++r) {
    const double* a = p.a.row(r);
    double an = row_norm(a), sv = product(a, v.data());
    w.norms[std::size_t(r)] = an;
    w.products[std::size_t(r)] = sv;
    if (an > 0.0 && sv > -kNear * an * norm) {
      ++near;
      for (int j = 0; j < n; ++j) w.step[std::size_t(j)] -= a[j] / an;
    }
  }
  if (near == 0) return false;
  const double cv = product(p.c.data(), v.data());
  w.moved.resize(std::size_t(n));
  for (int candidate = 0; candidate <= 2 * n + 1; ++candidate) {
    std::vector<double>& d = w.step;
    if (candidate == 1) {
      // The step of the program: the largest t with A_r.d + t <= 0 for
      // every near row (scaled to a largest entry of 1), by the same
      // simplex; a ray with t > 0 is a step that frees them all.
      thread_local Work inner;
      thread_local Presolved freeing;
      freeing.a = LpMatrix(0, n + 1);
      for (int r = 0; r < m; ++r) {
        const double an = w.norms[std::size_t(r)];
        if (!(an > 0.0 && w.products[std::size_t(r)] > -kNear * an * norm)) continue;
        double* row = freeing.a.add_row();
        for (int j = 0; j < n; ++j) row[j] = p.a.row(r)[j] / an;
        row[n] = 1.0;
      }
      freeing.c.assign(std::size_t(n + 1), 0.0);
      freeing.c[std::size_t(n)] = 1.0;
      if (run_simplex(freeing, inner) != Ending::ray || !(inner.vector[std::size_t(n)] > 0.0)) continue;
      d.assign(inner.vector.begin(), inner.vector.begin() + n);
    } else if (candidate > 1) {
      d.assign(std::size_t(n), 0.0);
      d[std::size_t((candidate - 2) / 2)] = candidate % 2 ? -1.0 : 1.0;
    }
    double dn = 0.0;
    for (int j = 0; j < n; ++j) dn = std::fmax(dn, std::fabs(d[std::size_t(j)]));
    if (!(dn > 0.0)) continue;
    // At most 1e-3 of the ray, and at most half of what any other row, or
    // the gain, can take.
    double step = 1e-3 * norm / dn;
    bool frees = true;
    for (int r = 0; r < m && frees; ++r) {
      const double an = w.norms[std::size_t(r)], sv = w.products[std::size_t(r)];
      if (!(an > 0.0)) continue;
      double sd = product(p.a.row(r), d.data());
      if (sv > -kNear * an * norm)
        frees = sd < -kNear * an * dn;
      else if (sd > 0.0)
        step = std::fmin(step, 0.5 * -sv / sd);
    }
    if (!frees) continue;
    double cd = product(p.c.data(), d.data());
    if (cd < 0.0) step = std::fmin(step, 0.5 * cv / -cd);
    for (int j = 0; j < n; ++j) w.moved[std::size_t(j)] = v[std::size_t(j)] + step * d[std::size_t(j)];
    if (ray_holds(p, w.moved)) return true;
  }
  return false;
}

inline bool multipliers_hold(const Presolved& p, const std::vector<double>& y) {
  const int m = p.a.rows, n = p.a.cols;
  double c_norm = 0.0;
  for (int j = 0; j < n; ++j) c_norm = std::fmax(c_norm, std::fabs(p.c[std::size_t(j)]));
  for (int j = 0; j < n; ++j) {
    double s = 0.0, magnitude = 0.0;
    for (int r = 0; r < m; ++r) {
      double term = p.a.at(r, j) * y[std::size_t(r)];
      s += term;
      magnitude += std::fabs(term);
    }
    if (!(std::fabs(s - p.c[std::size_t(j)]) <= kDualTolerance * (c_norm + magnitude))) return false;
  }
  return true;
}

// An entry that is not zero but tiny beside the largest of the matrix (or
// of the objective) is what is left of a cancellation in the elimination
// of the equality rows; whether it counts is lp_solve's to decide, by its
// own tolerances.
inline bool has_residue(const double* v, std::size_t count, double largest) {
  for (std::size_t j = 0; j < count; ++j)
    if (v[j] != 0.0 && std::fabs(v[j]) < kResidue * largest) return true;
  return false;
}

inline double largest_of(const double* v, std::size_t count) {
  double largest = 0.0;
  for (std::size_t j = 0; j < count; ++j) largest = std::fmax(largest, std::fabs(v[j]));
  return largest;
}


inline ConeAnswer earlier_cone_certificate(const Presolved& p) {
  thread_local Work w;
  const int m = p.a.rows, n = p.a.cols;
  const std::size_t entries = std::size_t(m) * std::size_t(n);
  if (has_residue(p.c.data(), std::size_t(n), largest_of(p.c.data(), std::size_t(n))) ||
      has_residue(p.a.a.data(), entries, largest_of(p.a.a.data(), entries)))
    return ConeAnswer::undecided;
  switch (run_simplex(p, w)) {
    case Ending::optimum:
      return multipliers_hold(p, w.vector) ? ConeAnswer::bounded : ConeAnswer::undecided;
    case Ending::ray:
      if (ray_holds(p, w.vector) || pushed_ray_holds(p, w.vector, w)) return ConeAnswer::unbounded;
      return ConeAnswer::undecided;
    case Ending::bound:
      break;
  }
  return ConeAnswer::undecided;
}


}  // namespace marlib::test::earlier
