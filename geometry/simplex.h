// The two-phase tableau simplex method: maximise z = z0 + c·x over x ≥ 0
// subject to m1 less-or-equal, m2 greater-or-equal and m3 equality rows
// with non-negative right-hand sides.
//
// The tableau has m + 2 rows and n + 1 columns (m = m1 + m2 + m3): row 0 the
// objective (constant, then c1..cn), rows 1..m the constraints (right-hand
// side, then the coefficients negated), row m + 1 the work row of phase 1.
// Variables 0..n−1 are x1..xn; n + i − 1 is the slack, surplus or artificial
// variable of row i.  The tableau is changed in place in every outcome.
#pragma once

#include <cstddef>
#include <vector>

#include "core/value.h"

namespace caldrakit {

using Tableau = std::vector<std::vector<double>>;

struct SimplexResult {
  enum class Kind { Optimal, Unbounded, Infeasible };
  Kind kind = Kind::Optimal;
  // At an optimum: the basic variable of each row, and the non-basic
  // variable of each column.
  std::vector<int> row_variables, column_variables;
};

// The points where variants of the method differ.
struct SimplexVariant {
  // Phase 2 stops at bmax ≤ *epsilon* (instead of ≤ 0).
  bool phase2_stops_at_epsilon = false;
  // At the end of phase 1, an equality row pivots when its bmax > *epsilon*
  // (instead of > 0).
  bool equality_pivot_above_epsilon = false;
  // A negative constraint constant panics with this text; null: through
  // fuck_up.
  const char* negative_constant_message = nullptr;
  // Pivots allowed before the panic "Too many iterations in SIMPLEX"
  // (a cycling tableau); 0 chooses 1000 + 100·(m + n).
  std::size_t max_pivots = 0;
};

// Bad counts or a row count other than m1 + m2 + m3 + 2, and a negative
// constraint constant, stop through fuck_up ("This shouldn't happen").
SimplexResult simplex(Tableau& tableau, int m1, int m2, int m3, const SimplexVariant& variant = {});

// Generic form on a matrix value: the list of the two variable vectors at an
// optimum, #T when unbounded, #F when infeasible.  Every entry the method
// assigns is stored back as the floating-point number it computed (an
// integer entry it assigns becomes a float, even at an unchanged value);
// entries it never assigns keep their values.
Value simplex(const Value& tableau, int m1, int m2, int m3);

}  // namespace caldrakit
