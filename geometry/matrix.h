// Dense matrices: a vector of row vectors.  Row i, column j; indices from 0.
//
// Typed matrices (`Matrix`, rows of `Num`) serve the numeric code; the
// generic forms work on matrix values, whose entries may be anything
// (booleans in relation matrices, the empty list for an unset entry).  No
// operation compares shapes: the first argument sets the shape of the
// result, and a second argument that is too short stops with the run-time
// index error.
//
// Names spelled with symbols: `m+` is m_plus, `m-` is m_, `k*m` is
// k_times_m, `m*v` is m_times_v, `m*` is m_times, `v*m` is v_times_m,
// `vector->row-matrix` is vector_to_row_matrix.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/num.h"
#include "core/value.h"
#include "geometry/vectors.h"

namespace caldrakit {

using Matrix = std::vector<NumVector>;

// ---------------------------------------------------------------------------
// Typed matrices.

Matrix make_num_matrix(std::size_t rows, std::size_t columns, Num fill);
Matrix make_3_by_3_matrix(Num a11, Num a12, Num a13, Num a21, Num a22, Num a23, Num a31, Num a32,
                          Num a33);
std::size_t matrix_rows(const Matrix& m);
std::size_t matrix_columns(const Matrix& m);  // a matrix without rows: the run-time index error
const Num& matrix_ref(const Matrix& m, std::size_t i, std::size_t j);
NumVector matrix_column_ref(const Matrix& m, std::size_t j);
Matrix vector_to_row_matrix(const NumVector& v);
Matrix vector_to_column_matrix(const NumVector& v);
Matrix m_plus(const Matrix& a, const Matrix& b);
Matrix m_(const Matrix& a, const Matrix& b);
Matrix k_times_m(Num k, const Matrix& m);
NumVector m_times_v(const Matrix& m, const NumVector& v);
Matrix transpose(const Matrix& m);
Matrix outer_product(const std::function<Num(Num, Num)>& f, const NumVector& u, const NumVector& v);
Matrix self_outer_product(const std::function<Num(Num, Num)>& f, const NumVector& v);
Matrix m_times(const Matrix& a, const Matrix& b);
Matrix v_times_m(const NumVector& v, const Matrix& m);
// Gaussian elimination with partial pivoting; always inexact.
Num determinant(const Matrix& m);
// Gauss-Jordan elimination, rows exchanged only at an exact zero on the
// diagonal; nullopt when a column has no non-zero entry left.
std::optional<Matrix> invert_matrix(const Matrix& m);
Matrix vector_to_diagonal_matrix(const NumVector& v);  // 0.0 off the diagonal
Matrix identity_matrix(std::size_t n);                  // 1.0 and 0.0

Value matrix_to_value(const Matrix& m);
Matrix matrix_from_value(const Value& v);  // run-time error on a non-number

// ---------------------------------------------------------------------------
// Generic forms on matrix values.

// make-matrix rows columns [fill]: entries the fill, or the empty list
// without one; more than one optional argument stops with "Too many
// arguments to MAKE-MATRIX".
Value make_matrix(std::int64_t rows, std::int64_t columns);
Value make_matrix(std::int64_t rows, std::int64_t columns, const Value& fill);
Value make_matrix(std::int64_t rows, std::int64_t columns, std::span<const Value> optional);
Value make_3_by_3_matrix(const Value& a11, const Value& a12, const Value& a13, const Value& a21,
                         const Value& a22, const Value& a23, const Value& a31, const Value& a32,
                         const Value& a33);
Value matrix_copy(const Value& m);
std::int64_t matrix_rows(const Value& m);
std::int64_t matrix_columns(const Value& m);
const Value& matrix_ref(const Value& m, std::int64_t i, std::int64_t j);
Value matrix_set(const Value& m, std::int64_t i, std::int64_t j, Value x);  // returns x
const Value& matrix_row_ref(const Value& m, std::int64_t i);                 // the row itself
Value matrix_row_set(const Value& m, std::int64_t i, Value v);               // v becomes the row
Value matrix_column_ref(const Value& m, std::int64_t j);
Value vector_to_row_matrix(const Value& v);  // shares v
Value vector_to_column_matrix(const Value& v);
Value m_plus(const Value& a, const Value& b);
Value m_(const Value& a, const Value& b);
Value k_times_m(const Value& k, const Value& m);
Value m_times_v(const Value& m, const Value& v);
Value transpose(const Value& m);
Value outer_product(const std::function<Value(const Value&, const Value&)>& f, const Value& u,
                    const Value& v);
Value self_outer_product(const std::function<Value(const Value&, const Value&)>& f, const Value& v);
Value m_times(const Value& a, const Value& b);
Value v_times_m(const Value& v, const Value& m);
Value determinant(const Value& m);
Value invert_matrix(const Value& m);  // #F when singular
Value vector_to_diagonal_matrix(const Value& v);
Value identity_matrix_value(std::int64_t n);

}  // namespace caldrakit
