/*
 * Builds an empty matrix and looks entries up by following the row headers' down links, then the
 * right links of the row's elements; a false link ends either walk and gives the blank.
 */
#include "geometry/sparse.h"

namespace caldrakit {

Value create_sparse_matrix(const Value& blank) { return make_sparse_matrix(kFalse, kFalse, blank); }

Value sparse_matrix_ref(const Value& matrix, const Value& i, const Value& j) {
  Value row = sparse_matrix_row(matrix);
  while (row.truthy() && !num_eq(sparse_matrix_row_i(row), i)) row = sparse_matrix_row_down(row);
  if (!row.truthy()) return sparse_matrix_blank(matrix);
  Value e = sparse_matrix_row_element(row);
  while (e.truthy() && !num_eq(sparse_matrix_element_j(e), j)) e = sparse_matrix_element_right(e);
  if (!e.truthy()) return sparse_matrix_blank(matrix);
  return sparse_matrix_element_value(e);
}

}  // namespace caldrakit
