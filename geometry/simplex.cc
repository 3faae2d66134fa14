/*
 * Solves a linear program by the two-phase simplex method on a tableau changed in place. run
 * checks the shape and numbers the variables; phase1 looks for a feasible point if there are rows
 * beyond the first m1, and phase2 then improves row 0. Both repeat the same steps: simp1 picks a
 * column, simp2 usually picks the row, simp3 pivots and exchange swaps the labels, with the choice
 * passed on in kp_ and ip_.
 */
#include "geometry/simplex.h"

#include <cmath>

#include "core/error.h"
#include "core/globals.h"

namespace caldrakit {

namespace {

// Negations are written 0.0 - x, so that a negated zero is +0.0 as in the
// rest of the arithmetic; every assignment goes through set(), which can
// note the entries the method writes.
class Simplex {
 public:
  Simplex(Tableau& a, int m1, int m2, int m3, const SimplexVariant& variant, std::vector<std::vector<char>>* written)
      : a_(a), m1_(m1), m2_(m2), m3_(m3), variant_(variant), written_(written) {}

  // Row 0 is the objective, rows 1 to m_ are the constraints and row m_ + 1 is the auxiliary
  // objective of phase1; column 0 holds the constants.
  SimplexResult run() {
    if (m1_ < 0 || m2_ < 0 || m3_ < 0) fuck_up();
    m_ = m1_ + m2_ + m3_;
    if (a_.size() != std::size_t(m_ + 2)) fuck_up();
    n_ = int(a_[0].size()) - 1;
    if (n_ < 0) fuck_up();
    for (const auto& row : a_)
      if (int(row.size()) != n_ + 1) fuck_up();
    // A limit of 0 selects the default: m_ = 3 and n_ = 4 allow 1700 pivots, counted over both
    // phases.
    max_pivots_ = variant_.max_pivots ? variant_.max_pivots : 1000 + 100 * std::size_t(m_ + n_);
    for (int k = 1; k <= n_; ++k) {
      column_variables_.push_back(k - 1);
      candidates_.push_back(k);
    }
    count_ = n_;
    for (int i = 1; i <= m_; ++i) {
      if (a_[i][0] < 0.0) {
        if (variant_.negative_constant_message) panic(variant_.negative_constant_message);
        fuck_up();
      }
      // Variables 0 to n_ − 1 start in the columns and n_ + i − 1 starts in row i, so a label also
      // tells which group of rows it came from.
      row_variables_.push_back(n_ + i - 1);
    }
    surplus_.assign(std::size_t(m2_), true);
    if (m2_ + m3_ != 0) {
      if (!phase1()) return SimplexResult{SimplexResult::Kind::Infeasible, {}, {}};
    }
    return phase2();
  }

 private:
  double at(int i, int k) const { return a_[std::size_t(i)][std::size_t(k)]; }
  void set(int i, int k, double x) {
    a_[std::size_t(i)][std::size_t(k)] = x;
    if (written_) (*written_)[std::size_t(i)][std::size_t(k)] = 1;
  }

  void count_pivot() {
    if (++pivots_ > max_pivots_) panic("Too many iterations in SIMPLEX");
  }

  // Leaves the largest entry of row r among the candidates in bmax_, with its sign even when sizes
  // are compared. Ties keep the earlier candidate. Without candidates bmax_ is 0 and kp_ keeps its
  // old value.
  void simp1(int r, bool absolute) {
    if (count_ <= 0) {
      bmax_ = 0.0;
      return;
    }
    kp_ = candidates_[0];
    bmax_ = at(r, kp_);
    for (int s = 1; s < count_; ++s) {
      int k = candidates_[std::size_t(s)];
      double test = absolute ? std::fabs(at(r, k)) - std::fabs(bmax_) : at(r, k) - bmax_;
      if (test > 0.0) {
        kp_ = k;
        bmax_ = at(r, k);
      }
    }
  }

  // Finds the row that limits the step: constants 6 and 4 with column entries −2 and −1 give
  // ratios 3 and 4, so the first row wins. ip_ stays 0 if no row sets a limit.
  void simp2() {
    ip_ = 0;
    double q1 = 0.0;
    for (int i = 1; i <= m_; ++i) {
      if (!(at(i, kp_) < -epsilon)) continue;
      double q = (0.0 - at(i, 0)) / at(i, kp_);
      if (ip_ == 0) {
        ip_ = i;
        q1 = q;
      } else if (q < q1) {
        ip_ = i;
        q1 = q;
      } else if (q == q1) {
        // A tie goes to the row with the smaller ratio in the first column where the two differ, a
        // rule that guards against cycling.
        for (int k = 1; k <= n_; ++k) {
          double qp = (0.0 - at(ip_, k)) / at(ip_, kp_);
          double q0 = (0.0 - at(i, k)) / at(i, kp_);
          if (q0 != qp) {
            if (q0 < qp) ip_ = i;
            break;
          }
        }
      }
    }
  }

  void simp3(int i1) {
    count_pivot();
    double piv = 1.0 / at(ip_, kp_), minus_piv = 0.0 - piv;
    for (int r = 0; r <= i1; ++r) {
      if (r == ip_) continue;
      set(r, kp_, at(r, kp_) * piv);
      // Needs the column entry already multiplied by piv and the pivot row still unscaled, so that
      // row is rescaled only after this loop.
      for (int k = 0; k <= n_; ++k)
        if (k != kp_) set(r, k, at(r, k) - at(ip_, k) * at(r, kp_));
    }
    for (int k = 0; k <= n_; ++k)
      if (k != kp_) set(ip_, k, at(ip_, k) * minus_piv);
    set(ip_, kp_, piv);
  }

  void exchange() { std::swap(column_variables_[std::size_t(kp_ - 1)], row_variables_[std::size_t(ip_ - 1)]); }

  void flip_column() {
    set(m_ + 1, kp_, at(m_ + 1, kp_) + 1.0);
    for (int r = 0; r <= m_ + 1; ++r) set(r, kp_, 0.0 - at(r, kp_));
  }

  void delete_candidate() {
    int s = 0;
    while (s < count_ && candidates_[std::size_t(s)] != kp_) ++s;
    --count_;
    // Closing the gap keeps the candidates in order, on which the ties in simp1 depend.
    for (int j = s + 1; j <= count_; ++j) candidates_[std::size_t(j - 1)] = candidates_[std::size_t(j)];
  }

  // False when no feasible point exists.
  bool phase1() {
    // The auxiliary row is minus the sum of the rows after m1_: constants 2 and 5 start it at −7,
    // and a feasible point brings it to 0.
    for (int k = 0; k <= n_; ++k) {
      double q = 0.0;
      for (int i = m1_ + 1; i <= m_; ++i) q = q + at(i, k);
      set(m_ + 1, k, 0.0 - q);
    }
    while (true) {
      double equality_floor = variant_.equality_pivot_above_epsilon ? epsilon : 0.0;
      simp1(m_ + 1, false);
      bool pivot_found = false;
      if (bmax_ <= epsilon && at(m_ + 1, 0) < -epsilon) return false;
      if (bmax_ <= epsilon && at(m_ + 1, 0) <= epsilon) {
        for (int i = m1_ + m2_ + 1; i <= m_; ++i) {
          if (row_variables_[std::size_t(i - 1)] != n_ + i - 1) continue;
          simp1(i, true);
          if (bmax_ > equality_floor) {
            ip_ = i;
            pivot_found = true;
            break;
          }
        }
        if (!pivot_found) {
          for (int i = m1_ + 1; i <= m1_ + m2_; ++i)
            if (surplus_[std::size_t(i - m1_ - 1)])
              for (int k = 0; k <= n_; ++k) set(i, k, 0.0 - at(i, k));
          return true;
        }
      } else {
        simp2();
        if (ip_ == 0) return false;
      }
      simp3(m_ + 1);
      // Read before exchange puts the entering variable here. With n_ = 2 and one row of each
      // group, label 4 is the equality row's, whose column may not be chosen again, and label 3
      // the second group's, whose column is flipped only the first time it leaves.
      int v = row_variables_[std::size_t(ip_ - 1)];
      if (v >= n_ + m1_ + m2_) {
        delete_candidate();
        flip_column();
      } else if (v >= n_ + m1_) {
        std::size_t h = std::size_t(v - n_ - m1_);
        if (surplus_[h]) {
          surplus_[h] = false;
          flip_column();
        }
      }
      exchange();
    }
  }

  SimplexResult phase2() {
    while (true) {
      double floor = variant_.phase2_stops_at_epsilon ? epsilon : 0.0;
      simp1(0, false);
      if (bmax_ <= floor) return SimplexResult{SimplexResult::Kind::Optimal, row_variables_, column_variables_};
      simp2();
      if (ip_ == 0) return SimplexResult{SimplexResult::Kind::Unbounded, {}, {}};
      // Leaves out row m_ + 1, which phase2 does not read.
      simp3(m_);
      exchange();
    }
  }

  Tableau& a_;
  int m1_, m2_, m3_, m_ = 0, n_ = 0;
  // Held by reference, so the variant must outlive the object; the temporary made in the generic
  // form lasts until run() has returned.
  const SimplexVariant& variant_;
  std::vector<std::vector<char>>* written_;
  std::vector<int> row_variables_, column_variables_, candidates_;
  int count_ = 0;
  std::vector<bool> surplus_;
  int kp_ = 0, ip_ = 0;
  double bmax_ = 0.0;
  std::size_t pivots_ = 0, max_pivots_ = 0;
};

Value int_vector(const std::vector<int>& v) {
  std::vector<Value> out;
  for (int i : v) out.push_back(Value(i));
  return make_vector(std::move(out));
}

}  // namespace

SimplexResult simplex(Tableau& tableau, int m1, int m2, int m3, const SimplexVariant& variant) {
  if (tableau.empty()) fuck_up();
  return Simplex(tableau, m1, m2, m3, variant, nullptr).run();
}

Value simplex(const Value& tableau, int m1, int m2, int m3) {
  std::size_t rows = vector_length(tableau);
  Tableau t(rows);
  for (std::size_t i = 0; i < rows; ++i)
    for (const Value& e : vector_elements(vector_ref(tableau, std::int64_t(i)))) t[i].push_back(number_value(e));
  if (t.empty()) fuck_up();
  std::vector<std::vector<char>> written(rows);
  for (std::size_t i = 0; i < rows; ++i) written[i].assign(t[i].size(), 0);
  SimplexResult r = Simplex(t, m1, m2, m3, SimplexVariant{}, &written).run();
  // Every entry the method assigned is written back, also when the new value
  // equals the old one: the arithmetic is floating-point, so an integer
  // entry that the method assigns becomes a float.
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t k = 0; k < t[i].size(); ++k)
      if (written[i][k]) vector_set(vector_ref(tableau, std::int64_t(i)), std::int64_t(k), make_flonum(t[i][k]));
  // The assigned entries have been written back by now for unbounded and infeasible results too,
  // so the caller's tableau may have changed even when no solution is returned.
  switch (r.kind) {
    case SimplexResult::Kind::Optimal:
      return list({int_vector(r.row_variables), int_vector(r.column_variables)});
    case SimplexResult::Kind::Unbounded:
      return kTrue;
    case SimplexResult::Kind::Infeasible:
      break;
  }
  return kFalse;
}

}  // namespace caldrakit
