// Sparse matrices: the present entries as records linked along rows and
// columns, every other position answered with the matrix's blank.  The
// library offers the records, an empty matrix and a lookup; whoever fills a
// matrix links the records with their constructors and setters.
#pragma once

#include "core/record.h"
#include "core/value.h"

namespace caldrakit {

#define CALDRA_SPARSE_MATRIX_FIELDS(F, R) F(R, row, "row") F(R, column, "column") F(R, blank, "blank")
CALDRA_DEFINE_RECORD(sparse_matrix, "sparse-matrix", CALDRA_SPARSE_MATRIX_FIELDS)

#define CALDRA_SPARSE_MATRIX_ROW_FIELDS(F, R) F(R, element, "element") F(R, i, "i") F(R, up, "up") F(R, down, "down")
CALDRA_DEFINE_RECORD(sparse_matrix_row, "sparse-matrix-row", CALDRA_SPARSE_MATRIX_ROW_FIELDS)

#define CALDRA_SPARSE_MATRIX_COLUMN_FIELDS(F, R) \
  F(R, element, "element") F(R, j, "j") F(R, left, "left") F(R, right, "right")
CALDRA_DEFINE_RECORD(sparse_matrix_column, "sparse-matrix-column", CALDRA_SPARSE_MATRIX_COLUMN_FIELDS)

#define CALDRA_SPARSE_MATRIX_ELEMENT_FIELDS(F, R)                                                        \
  F(R, value, "value") F(R, i, "i") F(R, up, "up") F(R, down, "down") F(R, j, "j") F(R, left, "left") \
      F(R, right, "right")
CALDRA_DEFINE_RECORD(sparse_matrix_element, "sparse-matrix-element", CALDRA_SPARSE_MATRIX_ELEMENT_FIELDS)

// An empty matrix: no row or column headers.
Value create_sparse_matrix(const Value& blank);
// The entry in row i, column j, or the blank.  Only the first row header of
// index i is searched.
Value sparse_matrix_ref(const Value& matrix, const Value& i, const Value& j);

}  // namespace caldrakit
