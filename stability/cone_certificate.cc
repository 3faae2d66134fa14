#include "stability/cone_certificate.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace marlib {

bool lp_certificates_p = false;

namespace {

constexpr double kPivotTolerance = 1e-11;
constexpr double kRayMargin = 1e-6;
constexpr double kDualTolerance = 1e-9;
constexpr double kResidue = 1e-9;

// Work space kept between calls: the search asks thousands of these a frame.
struct Work {
  std::vector<double> tableau, reduced, vector;
  std::vector<double> step, moved, norms, products;  // for a ray stepped inside its faces
  std::vector<int> basic;
};

// std::fmax and std::fmin of a bound so far (never a NaN) and x, without
// the library call: a NaN x leaves the bound, as there.
inline double larger(double so_far, double x) { return x > so_far ? x : so_far; }
inline double smaller(double so_far, double x) { return x < so_far ? x : so_far; }

bool ray_holds(const Presolved& p, const std::vector<double>& v) {
  const int m = p.a.rows, n = p.a.cols;
  double norm = 0.0, c_norm = 0.0, cv = 0.0;
  for (int j = 0; j < n; ++j) {
    norm = larger(norm, std::fabs(v[std::size_t(j)]));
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

// t[j] -= f * pr[j] for the `count` entries, two at a time: each result is
// rounded as the single operation would round it (the vector instructions
// multiply and subtract lane by lane, without fusing).
inline __attribute__((always_inline)) void subtract_multiple(double* __restrict t, const double* __restrict pr, double f,
                                                           int count) {
  typedef double Pair __attribute__((vector_size(16)));
  const Pair ff = {f, f};
  int j = 0;
  for (; j + 2 <= count; j += 2) {
    Pair a, b;
    std::memcpy(&a, t + j, sizeof a);
    std::memcpy(&b, pr + j, sizeof b);
    a -= ff * b;
    std::memcpy(t + j, &a, sizeof a);
  }
  for (; j < count; ++j) t[j] -= f * pr[j];
}

// t[j] /= d for the `count` entries, two at a time.
void divide(double* t, double d, int count) {
  typedef double Pair __attribute__((vector_size(16)));
  const Pair dd = {d, d};
  int j = 0;
  for (; j + 2 <= count; j += 2) {
    Pair a;
    std::memcpy(&a, t + j, sizeof a);
    a /= dd;
    std::memcpy(t + j, &a, sizeof a);
  }
  for (; j < count; ++j) t[j] /= d;
}

Ending run_simplex(const Presolved& p, Work& w) {
  const int m = p.a.rows, n = p.a.cols;
  // Variables: v+ (0..n-1), v- (n..2n-1), the slack of row i (2n+i).  Every
  // row is the equation sum_j T[i][j] x_j = 0, its basic variable with
  // coefficient 1; the constants are all 0.
  //
  // Column n+j of the tableau is minus column j, and so are their reduced
  // costs: they start so, and every pivot keeps it exactly (a row operation
  // rounds the negated numbers to the negated results; a v+ or v- column
  // that becomes basic leaves its twin at zero, which only the sign of that
  // zero tells apart, and nothing here can see it).  So only the v+ half is
  // kept, the slacks after it (slack i at n+i), and the v- half is read as
  // its negation: the pivots, their order and every number the simplex ends
  // with are those of the full tableau, at the cost of n + m columns a row
  // instead of 2n + m.
  const int columns = 2 * n + m;
  const int kept = n + m;
  const std::size_t width = std::size_t(kept);
  {
    // Nearly half the programs end before the first pivot, which needs
    // only the data: the slack basis, reduced costs C and -C.
    int q = -1;
    for (int j = 0; j < n && q < 0; ++j)
      if (p.c[std::size_t(j)] > kPivotTolerance) q = j;
    for (int j = 0; j < n && q < 0; ++j)
      if (-p.c[std::size_t(j)] > kPivotTolerance) q = n + j;
    if (q < 0) {
      // Every multiplier 0.
      w.vector.assign(std::size_t(m), 0.0);
      return Ending::optimum;
    }
    const bool negated = q >= n;
    const int at = negated ? q - n : q;
    bool stopped = false;
    for (int i = 0; i < m && !stopped; ++i) {
      double x = p.a.row(i)[at];
      stopped = (negated ? -x : x) > kPivotTolerance;
    }
    if (!stopped) {
      // The ray x_q = 1: every basic variable is a slack.
      w.vector.assign(std::size_t(n), 0.0);
      w.vector[std::size_t(at)] = negated ? -1.0 : 1.0;
      return Ending::ray;
    }
  }
  w.tableau.resize(std::size_t(m) * width);
  w.reduced.resize(width);
  w.basic.resize(std::size_t(m));
  double* tableau = w.tableau.data();
  double* reduced = w.reduced.data();
  int* basic = w.basic.data();
  for (int i = 0; i < m; ++i) {
    const double* a = p.a.row(i);
    double* t = tableau + std::size_t(i) * width;
    for (int j = 0; j < n; ++j) t[j] = a[j];
    for (int j = n; j < kept; ++j) t[j] = 0.0;
    t[n + i] = 1.0;
    basic[i] = 2 * n + i;
  }
  for (int j = 0; j < n; ++j) reduced[j] = p.c[std::size_t(j)];
  for (int j = n; j < kept; ++j) reduced[j] = 0.0;
  const int pivot_bound = 20 * (m + columns) + 100;
  for (int pivots = 0; pivots < pivot_bound; ++pivots) {
    // Bland's rule: the first variable, in the order above, whose reduced
    // cost is positive; `at` is its kept column, `negated` whether it is a
    // v- variable (its column and reduced cost the negation of the kept).
    int q = -1;
    for (int j = 0; j < n && q < 0; ++j)
      if (reduced[j] > kPivotTolerance) q = j;
    for (int j = 0; j < n && q < 0; ++j)
      if (-reduced[j] > kPivotTolerance) q = n + j;
    for (int i = 0; i < m && q < 0; ++i)
      if (reduced[n + i] > kPivotTolerance) q = 2 * n + i;
    if (q < 0) {
      // At the optimum the multiplier of row i is minus its slack's
      // reduced cost.
      w.vector.resize(std::size_t(m));
      for (int i = 0; i < m; ++i) w.vector[std::size_t(i)] = larger(0.0, -reduced[n + i]);
      return Ending::optimum;
    }
    const bool negated = q >= n && q < 2 * n;
    const int at = q < n ? q : q - n;
    auto entry = [&](int i) {
      double x = tableau[std::size_t(i) * width + std::size_t(at)];
      return negated ? -x : x;
    };
    int r = -1;
    for (int i = 0; i < m; ++i)
      if (entry(i) > kPivotTolerance && (r < 0 || basic[i] < basic[r])) r = i;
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
      for (int i = 0; i < m; ++i) add(basic[i], -entry(i));
      return Ending::ray;
    }
    double* pr = tableau + std::size_t(r) * width;
    const double pivot = entry(r);
    divide(pr, pivot, kept);
    pr[at] = negated ? -1.0 : 1.0;
    for (int i = 0; i < m; ++i) {
      if (i == r) continue;
      double f = entry(i);
      if (f == 0.0) continue;
      double* t = tableau + std::size_t(i) * width;
      subtract_multiple(t, pr, f, kept);
      t[at] = 0.0;
    }
    double f = negated ? -reduced[at] : reduced[at];
    subtract_multiple(reduced, pr, f, kept);
    reduced[at] = 0.0;
    basic[r] = q;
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
bool pushed_ray_holds(const Presolved& p, std::vector<double>& v, Work& w) {
  const int m = p.a.rows, n = p.a.cols;
  double norm = 0.0;
  for (int j = 0; j < n; ++j) norm = larger(norm, std::fabs(v[std::size_t(j)]));
  if (!(norm > 0.0)) return false;
  constexpr double kNear = 1e-9;
  auto row_norm = [&](const double* a) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s = larger(s, std::fabs(a[j]));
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
      freeing.a.rows = 0;
      freeing.a.cols = n + 1;
      freeing.a.a.clear();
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
    for (int j = 0; j < n; ++j) dn = larger(dn, std::fabs(d[std::size_t(j)]));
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
        step = smaller(step, 0.5 * -sv / sd);
    }
    if (!frees) continue;
    double cd = product(p.c.data(), d.data());
    if (cd < 0.0) step = smaller(step, 0.5 * cv / -cd);
    for (int j = 0; j < n; ++j) w.moved[std::size_t(j)] = v[std::size_t(j)] + step * d[std::size_t(j)];
    if (ray_holds(p, w.moved)) return true;
  }
  return false;
}

bool multipliers_hold(const Presolved& p, const std::vector<double>& y) {
  const int m = p.a.rows, n = p.a.cols;
  double c_norm = 0.0;
  for (int j = 0; j < n; ++j) c_norm = larger(c_norm, std::fabs(p.c[std::size_t(j)]));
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
// own tolerances.  One pass: some non-zero entry is below kResidue times
// the largest exactly when the smallest non-zero one is.
bool has_residue(const double* v, std::size_t count) {
  // Two lanes at a time (the largest and the smallest do not depend on the
  // order they are taken in); a magnitude is the number without its sign
  // bit, and a zero or a NaN counts as infinite for the smallest.
  typedef double Pair __attribute__((vector_size(16)));
  typedef long long Bits __attribute__((vector_size(16)));
  const double inf = std::numeric_limits<double>::infinity();
  const Bits magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  const Pair zero = {0.0, 0.0}, infinite = {inf, inf};
  Pair largest2 = zero, smallest2 = infinite;
  std::size_t j = 0;
  for (; j + 2 <= count; j += 2) {
    Bits bits;
    std::memcpy(&bits, v + j, sizeof bits);
    const Pair x = Pair(bits & magnitude);
    largest2 = x > largest2 ? x : largest2;
    const Pair nonzero = x > zero ? x : infinite;
    smallest2 = nonzero < smallest2 ? nonzero : smallest2;
  }
  double largest = larger(largest2[0], largest2[1]), smallest = smaller(smallest2[0], smallest2[1]);
  for (; j < count; ++j) {
    const double x = std::fabs(v[j]);
    largest = larger(largest, x);
    if (x != 0.0) smallest = smaller(smallest, x);
  }
  return smallest < kResidue * largest;
}

}  // namespace

ConeAnswer cone_certificate(const Presolved& p) {
  thread_local Work w;
  const int m = p.a.rows, n = p.a.cols;
  if (has_residue(p.c.data(), std::size_t(n)) || has_residue(p.a.a.data(), std::size_t(m) * std::size_t(n)))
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

}  // namespace marlib
