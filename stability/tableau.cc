/*
 * Runs geometry's simplex under the stability code's settings, and decides whether some v gains
 * under homogeneous constraints by building a tableau for it and seeing whether the maximum is
 * unbounded.
 */
#include "stability/tableau.h"

#include "core/error.h"

namespace marlib {

namespace {

caldrakit::SimplexVariant patched() {
  caldrakit::SimplexVariant v;
  v.phase2_stops_at_epsilon = true;
  v.equality_pivot_above_epsilon = true;
  v.negative_constant_message = "Constants in SIMPLEX tableaux must be nonnegative";
  return v;
}

}  // namespace

SimplexResult patched_simplex(Tableau& tableau, int m1, int m2, int m3) {
  return caldrakit::simplex(tableau, m1, m2, m3, patched());
}

SimplexResult specialized_simplex(Tableau& tableau) {
  if (tableau.empty() || tableau[0].size() < 2) caldrakit::fuck_up();
  // Counted before the work row is appended, so it covers the constraint rows alone: a tableau of
  // three rows gives m = 2.
  int m = int(tableau.size()) - 1;
  // The work row the method wants in its place; it stays untouched and goes
  // again whatever the outcome.
  struct WorkRow {
    Tableau& t;
    explicit WorkRow(Tableau& tab) : t(tab) { t.emplace_back(t[0].size(), 0.0); }
    ~WorkRow() { t.pop_back(); }
  } work(tableau);
  return caldrakit::simplex(tableau, m, 0, 0, patched());
}

bool numrec_consistent_p(const Presolved& p) {
  int rows = p.a.rows, n = p.a.cols;
  Tableau t;
  std::vector<double> row0{0.0};
  for (int j = 0; j < n; ++j) row0.push_back(p.c[std::size_t(j)]);
  // The tableau's variables are nonnegative, so a free v is split as x - y, and y's columns carry
  // the opposite sign. Writing 0.0 - c keeps a zero from becoming -0.0.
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
  // With every constant 0, v = 0 meets all the rows, so infeasible is no possible answer here.
  if (result.kind == SimplexResult::Kind::Infeasible) caldrakit::fuck_up();
  if (result.kind == SimplexResult::Kind::Unbounded) return true;
  // Any gain could be scaled up without limit, so a bounded maximum is the 0 reached at v = 0.
  if (t[0][0] != 0.0) caldrakit::fuck_up();
  return false;
}

bool numrec_consistent_p(const LpMatrix& a, const LpMatrix& b, const std::vector<double>& c) {
  return numrec_consistent_p(presolve(a, b, c));
}

}  // namespace marlib
