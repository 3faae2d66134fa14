#include "stability/tableau.h"

#include <cmath>

#include "core/error.h"
#include "core/globals.h"

namespace marlib {

namespace {

void check_constants(const Tableau& a, int m) {
  for (int i = 1; i <= m; ++i)
    if (a[std::size_t(i)][0] < 0.0) caldrakit::panic("Constants in SIMPLEX tableaux must be nonnegative");
}

// The working state of one call.
struct Simplex {
  Tableau& a;
  int m, n;
  std::vector<int> row_variables, column_variables, candidates;
  int candidate_count;
  int kp = 0, ip = 0;
  double bmax = 0.0;

  Simplex(Tableau& t, int rows, int columns) : a(t), m(rows), n(columns), candidate_count(columns) {
    for (int k = 0; k < n; ++k) column_variables.push_back(k);
    for (int i = 1; i <= m; ++i) row_variables.push_back(n + i - 1);
    for (int k = 1; k <= n; ++k) candidates.push_back(k);
  }
  double& at(int r, int c) { return a[std::size_t(r)][std::size_t(c)]; }

  void simp1(int r, bool absolute) {
    if (candidate_count == 0) {
      bmax = 0.0;
      return;
    }
    kp = candidates[0];
    bmax = at(r, kp);
    for (int s = 1; s < candidate_count; ++s) {
      int k = candidates[std::size_t(s)];
      double test = absolute ? std::fabs(at(r, k)) - std::fabs(bmax) : at(r, k) - bmax;
      if (test > 0.0) {
        kp = k;
        bmax = at(r, k);
      }
    }
  }

  void simp2() {
    ip = 0;
    double q1 = 0.0;
    for (int i = 1; i <= m; ++i) {
      if (!(at(i, kp) < -caldrakit::epsilon)) continue;
      double q = -at(i, 0) / at(i, kp);
      if (ip == 0 || q < q1) {
        ip = i;
        q1 = q;
      } else if (q == q1) {
        for (int k = 1; k <= n; ++k) {
          double qp = -at(ip, k) / at(ip, kp), q0 = -at(i, k) / at(i, kp);
          if (q0 != qp) {
            if (q0 < qp) ip = i;
            break;
          }
        }
      }
    }
  }

  void simp3(int i1) {
    double piv = 1 / at(ip, kp);
    for (int r = 0; r <= i1; ++r) {
      if (r == ip) continue;
      at(r, kp) = at(r, kp) * piv;
      for (int k = 0; k <= n; ++k)
        if (k != kp) at(r, k) = at(r, k) - at(ip, k) * at(r, kp);
    }
    for (int k = 0; k <= n; ++k)
      if (k != kp) at(ip, k) = at(ip, k) * -piv;
    at(ip, kp) = piv;
  }

  void exchange() {
    int v = row_variables[std::size_t(ip - 1)];
    row_variables[std::size_t(ip - 1)] = column_variables[std::size_t(kp - 1)];
    column_variables[std::size_t(kp - 1)] = v;
  }

  SimplexResult basis() const { return {SimplexResult::Kind::basis, row_variables, column_variables}; }
};

SimplexResult outcome(SimplexResult::Kind k) { return {k, {}, {}}; }

}  // namespace

SimplexResult patched_simplex(Tableau& a, int m1, int m2, int m3) {
  if (m1 < 0 || m2 < 0 || m3 < 0) caldrakit::fuck_up();
  int m = m1 + m2 + m3;
  if (int(a.size()) != m + 2) caldrakit::fuck_up();
  int n = int(a[0].size()) - 1;
  for (const auto& row : a)
    if (int(row.size()) != n + 1) caldrakit::fuck_up();
  Simplex s(a, m, n);
  check_constants(a, m);
  double eps = caldrakit::epsilon;
  if (m2 + m3 > 0) {
    std::vector<char> surplus(std::size_t(m2), 1);
    for (int k = 0; k <= n; ++k) {
      double q1 = 0.0;
      for (int i = m1 + 1; i <= m; ++i) q1 = q1 + s.at(i, k);
      s.at(m + 1, k) = -q1;
    }
    for (;;) {
      s.simp1(m + 1, false);
      bool pivot = false;
      if (s.bmax <= eps && s.at(m + 1, 0) < -eps) return outcome(SimplexResult::Kind::infeasible);
      if (s.bmax <= eps && s.at(m + 1, 0) <= eps) {
        for (int i = m1 + m2 + 1; i <= m && !pivot; ++i) {
          if (s.row_variables[std::size_t(i - 1)] != n + i - 1) continue;
          s.simp1(i, true);
          if (s.bmax > eps) {
            s.ip = i;
            pivot = true;
          }
        }
        if (!pivot) {
          for (int i = m1 + 1; i <= m1 + m2; ++i)
            if (surplus[std::size_t(i - m1 - 1)])
              for (int k = 0; k <= n; ++k) s.at(i, k) = -s.at(i, k);
          break;
        }
      } else {
        s.simp2();
        if (s.ip == 0) return outcome(SimplexResult::Kind::infeasible);
      }
      s.simp3(m + 1);
      int v = s.row_variables[std::size_t(s.ip - 1)];
      bool flip = false;
      if (v >= n + m1 + m2) {
        int slot = 0;
        while (slot < s.candidate_count && s.candidates[std::size_t(slot)] != s.kp) ++slot;
        --s.candidate_count;
        for (int t = slot + 1; t <= s.candidate_count; ++t) s.candidates[std::size_t(t - 1)] = s.candidates[std::size_t(t)];
        flip = true;
      } else if (v >= n + m1) {
        int h = v - n - m1;
        if (surplus[std::size_t(h)]) {
          surplus[std::size_t(h)] = 0;
          flip = true;
        }
      }
      if (flip) {
        s.at(m + 1, s.kp) = s.at(m + 1, s.kp) + 1;
        for (int r = 0; r <= m + 1; ++r) s.at(r, s.kp) = -s.at(r, s.kp);
      }
      s.exchange();
    }
  }
  for (;;) {
    s.simp1(0, false);
    if (s.bmax <= eps) return s.basis();
    s.simp2();
    if (s.ip == 0) return outcome(SimplexResult::Kind::unbounded);
    s.simp3(m);
    s.exchange();
  }
}

SimplexResult specialized_simplex(Tableau& a) {
  int m = int(a.size()) - 1;
  if (m < 0) caldrakit::fuck_up();
  int n = int(a[0].size()) - 1;
  if (n < 1) caldrakit::fuck_up();
  for (const auto& row : a)
    if (int(row.size()) != n + 1) caldrakit::fuck_up();
  Simplex s(a, m, n);
  check_constants(a, m);
  for (;;) {
    s.kp = 1;
    s.bmax = s.at(0, 1);
    for (int k = 2; k <= n; ++k)
      if (s.at(0, k) > s.bmax) {
        s.kp = k;
        s.bmax = s.at(0, k);
      }
    if (s.bmax <= caldrakit::epsilon) return s.basis();
    s.simp2();
    if (s.ip == 0) return outcome(SimplexResult::Kind::unbounded);
    s.simp3(m);
    s.exchange();
  }
}

bool numrec_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
  Presolved p = presolve(a, b, c);
  int rows = p.a.rows, n = p.a.cols;
  Tableau t;
  std::vector<double> row0{0.0};
  for (int j = 0; j < n; ++j) row0.push_back(p.c[std::size_t(j)]);
  for (int j = 0; j < n; ++j) row0.push_back(0.0 - p.c[std::size_t(j)]);
  t.push_back(std::move(row0));
  for (int r = 0; r < rows; ++r) {
    std::vector<double> row{0.0};
    for (int j = 0; j < n; ++j) row.push_back(0.0 - p.a.at(r, j));
    for (int j = 0; j < n; ++j) row.push_back(p.a.at(r, j));
    t.push_back(std::move(row));
  }
  t.push_back(std::vector<double>(std::size_t(2 * n + 1), 0.0));
  SimplexResult result = patched_simplex(t, rows, 0, 0);
  if (result.kind == SimplexResult::Kind::infeasible) caldrakit::fuck_up();
  if (result.kind == SimplexResult::Kind::unbounded) return true;
  if (t[0][0] != 0.0) caldrakit::fuck_up();
  return false;
}

}  // namespace marlib
