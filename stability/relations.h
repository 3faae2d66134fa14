// Square matrices of booleans holding relations between the objects of a
// frame (which share a layer, which touch away from their corners, which
// support which), their checks and closures, and two joining helpers.
#pragma once

#include <vector>

#include "stability/kinematic.h"

namespace marlib {

// A matrix without rows is the 0 x 0 matrix.
bool square_matrix_p(const BoolMatrix& m);
// Every entry on and below the diagonal is false (above it is not looked at).
bool boolean_upper_triangular_p(const BoolMatrix& m);
// The relation held above the diagonal, read as unordered pairs, is
// transitive.  Panics "Matrix must be square".
bool upper_triangular_transitive_p(const BoolMatrix& m);
BoolMatrix transitive_closure(const BoolMatrix& m);
BoolMatrix reflexive_transitive_closure(const BoolMatrix& m);

// The elements of all the vectors, in order (applied to matrices it stacks
// their rows).
template <class T>
std::vector<T> vector_append(const std::vector<std::vector<T>>& vs) {
  std::vector<T> out;
  for (const auto& v : vs) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// Matrices side by side: row r is the vector_append of row r of each.  The
// row count is that of the first; the others must have at least as many.
template <class T>
std::vector<std::vector<T>> matrix_append(const std::vector<std::vector<std::vector<T>>>& ms) {
  std::vector<std::vector<T>> out;
  if (ms.empty()) return out;
  for (std::size_t r = 0; r < ms.front().size(); ++r) {
    std::vector<T> row;
    for (const auto& m : ms) {
      const auto& part = m.at(r);
      row.insert(row.end(), part.begin(), part.end());
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace marlib
