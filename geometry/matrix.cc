/*
 * Implements matrix arithmetic twice, once on rows of Num and once on vectors of generic values,
 * with the same algorithms in both halves. Products transpose the right operand and take dot
 * products of rows, and the vector-matrix product goes through the matrix product. Determinant and
 * inversion eliminate in place on a private copy, so the argument stays unchanged. Shapes are
 * checked only for squareness, and that check looks at the row count and the length of row 0.
 */
#include "geometry/matrix.h"

#include "core/error.h"

namespace caldrakit {

namespace {
// Reports under the name VECTOR-REF, as the checks on matrix values in this code do.
[[noreturn]] void index_error(std::size_t i) {
  runtime_error("VECTOR-REF", "Index is not in bounds: ~s", Value(static_cast<long long>(i)));
}
// operator[] on a std::vector does not check its index, so row lookups that may run past the end
// come through here.
const NumVector& row_at(const Matrix& m, std::size_t i) {
  if (i >= m.size()) index_error(i);
  return m[i];
}
}  // namespace

// ---------------------------------------------------------------------------
// Typed matrices.

Matrix make_num_matrix(std::size_t rows, std::size_t columns, Num fill) {
  return Matrix(rows, NumVector(columns, fill));
}

Matrix make_3_by_3_matrix(Num a11, Num a12, Num a13, Num a21, Num a22, Num a23, Num a31, Num a32,
                          Num a33) {
  return Matrix{{a11, a12, a13}, {a21, a22, a23}, {a31, a32, a33}};
}

std::size_t matrix_rows(const Matrix& m) { return m.size(); }
// Row 0 speaks for the whole matrix; the lengths of later rows are not compared with it.
std::size_t matrix_columns(const Matrix& m) { return row_at(m, 0).size(); }

const Num& matrix_ref(const Matrix& m, std::size_t i, std::size_t j) { return num_at(row_at(m, i), j); }

NumVector matrix_column_ref(const Matrix& m, std::size_t j) {
  NumVector out;
  out.reserve(m.size());
  for (const NumVector& r : m) out.push_back(num_at(r, j));
  return out;
}

// The braces select the initializer-list constructor, so the result is one row holding a copy of
// v.
Matrix vector_to_row_matrix(const NumVector& v) { return Matrix{v}; }

Matrix vector_to_column_matrix(const NumVector& v) {
  Matrix out;
  out.reserve(v.size());
  for (const Num& e : v) out.push_back(NumVector{e});
  return out;
}

// Extra rows of b are ignored. With three rows in a and two in b, the call stops at index 2.
Matrix m_plus(const Matrix& a, const Matrix& b) {
  Matrix out;
  out.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back(v_plus(a[i], row_at(b, i)));
  return out;
}

Matrix m_(const Matrix& a, const Matrix& b) {
  Matrix out;
  out.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back(v_(a[i], row_at(b, i)));
  return out;
}

Matrix k_times_m(Num k, const Matrix& m) {
  Matrix out;
  out.reserve(m.size());
  for (const NumVector& r : m) out.push_back(k_times_v(k, r));
  return out;
}

// One dot product per row: {{1,2},{3,4}} times (5,6) gives (17,39).
NumVector m_times_v(const Matrix& m, const NumVector& v) {
  NumVector out;
  out.reserve(m.size());
  for (const NumVector& r : m) out.push_back(dot(r, v));
  return out;
}

// Needs at least one row, because row 0 fixes the number of result rows. A 2 by 3 matrix becomes
// three rows of two, and entries of later rows beyond the width of row 0 are dropped.
Matrix transpose(const Matrix& m) {
  std::size_t columns = matrix_columns(m);
  Matrix out;
  out.reserve(columns);
  for (std::size_t j = 0; j < columns; ++j) out.push_back(matrix_column_ref(m, j));
  return out;
}

// Elements of u pick the row and are the first argument of f. With multiplication, (1,2) and
// (3,4,5) give {{3,4,5},{6,8,10}}.
Matrix outer_product(const std::function<Num(Num, Num)>& f, const NumVector& u, const NumVector& v) {
  Matrix out;
  out.reserve(u.size());
  for (const Num& a : u) {
    NumVector r;
    r.reserve(v.size());
    for (const Num& b : v) r.push_back(f(a, b));
    out.push_back(std::move(r));
  }
  return out;
}

Matrix self_outer_product(const std::function<Num(Num, Num)>& f, const NumVector& v) {
  return outer_product(f, v, v);
}

// Transposing b once turns its columns into rows that dot can take directly. For {{1,2},{3,4}}
// times {{0,1},{1,0}}, the row (1,2) meets (0,1) and (1,0) and yields (2,1).
Matrix m_times(const Matrix& a, const Matrix& b) {
  Matrix bt = transpose(b);
  Matrix out;
  out.reserve(a.size());
  for (const NumVector& r : a) {
    NumVector row;
    row.reserve(bt.size());
    for (const NumVector& c : bt) row.push_back(dot(r, c));
    out.push_back(std::move(row));
  }
  return out;
}

// The result is a matrix with one row, not a plain vector.
Matrix v_times_m(const NumVector& v, const Matrix& m) { return m_times(vector_to_row_matrix(v), m); }

// Multiplies the pivots together while reducing a copy to triangular form. For {{0,2},{3,4}} the
// rows are exchanged (d = -1), pivot 3 makes d = -3, and pivot 2 makes d = -6. A matrix without
// rows stops in matrix_columns.
Num determinant(const Matrix& m) {
  if (matrix_rows(m) != matrix_columns(m)) panic("Can only find determinant of a square matrix");
  std::size_t n = m.size();
  Matrix a(n);
  // Copying through matrix_ref also checks the later rows, whose lengths the squareness test did
  // not look at.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) a[i].push_back(matrix_ref(m, i, j));
  // Starting from 1.0 makes the result inexact even when the entries are exact.
  Num d(1.0);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t r = i;
    Num best = num_abs(a[i][i]);
    // The strict comparison keeps the first of equal candidates, so a tie causes no needless
    // exchange.
    for (std::size_t j = i + 1; j < n; ++j)
      if (num_abs(a[j][i]) > best) r = j, best = num_abs(a[j][i]);
    // Nothing non-zero is left in this column from the diagonal down, so the determinant is zero;
    // leaving here also avoids dividing by a zero pivot.
    if (best == Num(0)) return Num(0.0);
    if (r != i) {
      std::swap(a[i], a[r]);
      // Exchanging two rows flips the sign of a determinant.
      d = -d;
    }
    // A copy is needed because the first step of the scaling loop overwrites a[i][i].
    Num p = a[i][i];
    d = d * p;
    for (std::size_t j = i; j < n; ++j) a[i][j] = a[i][j] / p;
    for (std::size_t k = i + 1; k < n; ++k) {
      Num f = a[k][i];
      // Starts right of the pivot column: entries below the pivot are never read again, so they
      // are not cleared.
      for (std::size_t j = i + 1; j < n; ++j) a[k][j] = a[k][j] - f * a[i][j];
    }
  }
  return d;
}

// Applies the same row operations to a and to an identity matrix b; once a is reduced to the
// identity, b is the inverse. For {{0,2},{4,0}} the rows are exchanged, then scaled by 0.25 and
// 0.5, leaving {{0,0.25},{0.5,0}}.
std::optional<Matrix> invert_matrix(const Matrix& m) {
  if (matrix_rows(m) != matrix_columns(m)) panic("Can only invert a square matrix");
  std::size_t n = m.size();
  Matrix a(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) a[i].push_back(matrix_ref(m, i, j));
  Matrix b = identity_matrix(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The first non-zero entry below will do as pivot, whereas determinant looks for the largest
    // one.
    if (a[i][i] == Num(0)) {
      std::size_t j = i + 1;
      while (j < n && a[j][i] == Num(0)) ++j;
      if (j == n) return std::nullopt;
      std::swap(a[i], a[j]);
      // b must follow each exchange in a, or its rows would no longer belong to the same
      // equations.
      std::swap(b[i], b[j]);
    }
    // Taken before the loop, which overwrites a[i][i] while later columns still need the factor.
    Num s = Num(1) / a[i][i];
    for (std::size_t j = 0; j < n; ++j) {
      a[i][j] = s * a[i][j];
      b[i][j] = s * b[i][j];
    }
    for (std::size_t k = 0; k < n; ++k) {
      // The pivot row must be skipped: scaled to a leading 1, it would get f = -1 and cancel
      // itself to zeros.
      if (k == i) continue;
      // Saved first, as the loop changes a[k][i] while the remaining columns still need the
      // multiplier. Rows above the pivot are cleared as well as those below, so no back
      // substitution follows.
      Num f = -a[k][i];
      for (std::size_t j = 0; j < n; ++j) {
        a[k][j] = a[k][j] + f * a[i][j];
        b[k][j] = b[k][j] + f * b[i][j];
      }
    }
  }
  return b;
}

Matrix vector_to_diagonal_matrix(const NumVector& v) {
  Matrix out = make_num_matrix(v.size(), v.size(), Num(0.0));
  for (std::size_t i = 0; i < v.size(); ++i) out[i][i] = v[i];
  return out;
}

Matrix identity_matrix(std::size_t n) { return vector_to_diagonal_matrix(NumVector(n, Num(1.0))); }

Value matrix_to_value(const Matrix& m) {
  std::vector<Value> rows;
  rows.reserve(m.size());
  for (const NumVector& r : m) rows.push_back(num_vector_to_value(r));
  return make_vector(std::move(rows));
}

// Only the outer value is tested here; each row is converted on its own, and rows of different
// lengths are accepted.
Matrix matrix_from_value(const Value& v) {
  if (!vector_p(v)) runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", v);
  Matrix out;
  out.reserve(vector_length(v));
  for (const Value& r : vector_elements(v)) out.push_back(num_vector_from_value(r));
  return out;
}

// ---------------------------------------------------------------------------
// Generic forms.

namespace {
// Returns a reference into the storage of m, not a copy, so m must stay alive while it is used.
const std::vector<Value>& rows_of(const Value& m) {
  if (!vector_p(m)) runtime_error("VECTOR-REF", "Argument is not a VECTOR: ~s", m);
  return vector_elements(m);
}
}  // namespace

// Negative sizes are refused before the cast to an unsigned type, where -1 would become a huge
// count. Each row is a separate vector, so setting an entry in one leaves the others alone, though
// the rows start from the same fill value.
Value make_matrix(std::int64_t rows, std::int64_t columns, const Value& fill) {
  if (rows < 0) runtime_error("MAKE-VECTOR", "Argument is out of range: ~s", Value(static_cast<long long>(rows)));
  if (columns < 0) runtime_error("MAKE-VECTOR", "Argument is out of range: ~s", Value(static_cast<long long>(columns)));
  std::vector<Value> out;
  for (std::int64_t i = 0; i < rows; ++i) out.push_back(make_vector(std::size_t(columns), fill));
  return make_vector(std::move(out));
}

Value make_matrix(std::int64_t rows, std::int64_t columns) { return make_matrix(rows, columns, kNil); }

Value make_matrix(std::int64_t rows, std::int64_t columns, std::span<const Value> optional) {
  if (optional.size() > 1) panic("Too many arguments to MAKE-MATRIX");
  return make_matrix(rows, columns, optional.empty() ? kNil : optional[0]);
}

Value make_3_by_3_matrix(const Value& a11, const Value& a12, const Value& a13, const Value& a21,
                         const Value& a22, const Value& a23, const Value& a31, const Value& a32,
                         const Value& a33) {
  return make_vector({make_vector({a11, a12, a13}), make_vector({a21, a22, a23}), make_vector({a31, a32, a33})});
}

// Copies the outer vector and each row but not the entries, so matrix_set on the copy leaves m
// unchanged while an entry object is still shared.
Value matrix_copy(const Value& m) {
  std::vector<Value> out;
  for (const Value& r : rows_of(m)) out.push_back(make_vector(vector_elements(r)));
  return make_vector(std::move(out));
}

std::int64_t matrix_rows(const Value& m) { return std::int64_t(vector_length(m)); }
std::int64_t matrix_columns(const Value& m) { return std::int64_t(vector_length(vector_ref(m, 0))); }
const Value& matrix_ref(const Value& m, std::int64_t i, std::int64_t j) { return vector_ref(vector_ref(m, i), j); }

// Changes the row in place although m is a const reference; whoever else holds that row sees the
// new entry.
Value matrix_set(const Value& m, std::int64_t i, std::int64_t j, Value x) {
  vector_set(vector_ref(m, i), j, x);
  return x;
}

const Value& matrix_row_ref(const Value& m, std::int64_t i) { return vector_ref(m, i); }

// Storing the same v at two indices makes both rows one vector, and a later matrix_set through
// either changes both.
Value matrix_row_set(const Value& m, std::int64_t i, Value v) {
  vector_set(m, i, v);
  return v;
}

Value matrix_column_ref(const Value& m, std::int64_t j) {
  std::vector<Value> out;
  for (const Value& r : rows_of(m)) out.push_back(vector_ref(r, j));
  return make_vector(std::move(out));
}

Value vector_to_row_matrix(const Value& v) { return make_vector({v}); }

Value vector_to_column_matrix(const Value& v) {
  std::vector<Value> out;
  for (std::size_t k = 0; k < vector_length(v); ++k) out.push_back(make_vector({vector_ref(v, std::int64_t(k))}));
  return make_vector(std::move(out));
}

Value m_plus(const Value& a, const Value& b) {
  std::vector<Value> out;
  const auto& ra = rows_of(a);
  for (std::size_t i = 0; i < ra.size(); ++i) out.push_back(v_plus(ra[i], vector_ref(b, std::int64_t(i))));
  return make_vector(std::move(out));
}

Value m_(const Value& a, const Value& b) {
  std::vector<Value> out;
  const auto& ra = rows_of(a);
  for (std::size_t i = 0; i < ra.size(); ++i) out.push_back(v_(ra[i], vector_ref(b, std::int64_t(i))));
  return make_vector(std::move(out));
}

Value k_times_m(const Value& k, const Value& m) {
  std::vector<Value> out;
  for (const Value& r : rows_of(m)) out.push_back(k_times_v(k, r));
  return make_vector(std::move(out));
}

Value m_times_v(const Value& m, const Value& v) {
  std::vector<Value> out;
  for (const Value& r : rows_of(m)) out.push_back(dot(r, v));
  return make_vector(std::move(out));
}

Value transpose(const Value& m) {
  std::int64_t columns = matrix_columns(m);
  std::vector<Value> out;
  for (std::int64_t j = 0; j < columns; ++j) out.push_back(matrix_column_ref(m, j));
  return make_vector(std::move(out));
}

// f may return any value, not just a number: with a less-than test, (1,3) against (2,4) gives
// {{#T,#T},{#F,#T}}.
Value outer_product(const std::function<Value(const Value&, const Value&)>& f, const Value& u,
                    const Value& v) {
  std::vector<Value> out;
  for (const Value& a : vector_elements(u)) {
    std::vector<Value> r;
    for (std::size_t j = 0; j < vector_length(v); ++j) r.push_back(f(a, vector_ref(v, std::int64_t(j))));
    out.push_back(make_vector(std::move(r)));
  }
  return make_vector(std::move(out));
}

Value self_outer_product(const std::function<Value(const Value&, const Value&)>& f, const Value& v) {
  return outer_product(f, v, v);
}

// The transpose runs before a is looked at, so a b without rows stops the call even when a has no
// rows.
Value m_times(const Value& a, const Value& b) {
  Value bt = transpose(b);
  std::vector<Value> out;
  for (const Value& r : rows_of(a)) {
    std::vector<Value> row;
    for (const Value& c : vector_elements(bt)) row.push_back(dot(r, c));
    out.push_back(make_vector(std::move(row)));
  }
  return make_vector(std::move(out));
}

// The temporary matrix shares v as its row, which does no harm because the product only reads it
// and builds new rows.
Value v_times_m(const Value& v, const Value& m) { return m_times(vector_to_row_matrix(v), m); }

namespace {
// Builds fresh rows so that elimination can use matrix_set without touching the caller's matrix.
// Callers check the width of row 0 first; a shorter later row stops in matrix_ref, and entries
// past column n of a longer one are left out.
Value square_copy(const Value& m) {
  std::int64_t n = matrix_rows(m);
  std::vector<Value> rows;
  for (std::int64_t i = 0; i < n; ++i) {
    std::vector<Value> r;
    for (std::int64_t j = 0; j < n; ++j) r.push_back(matrix_ref(m, i, j));
    rows.push_back(make_vector(std::move(r)));
  }
  return make_vector(std::move(rows));
}
Value abs_value(const Value& v) { return num_lt(v, Value(0)) ? negate(v) : v; }
}  // namespace

// Same elimination as the typed form, in generic arithmetic. For {{2,1},{4,3}} the rows are
// exchanged (d = -1), pivot 4 gives d = -4, the remaining entry is 1 - 2 * 3/4 = -1/2, and d ends
// as 2.
Value determinant(const Value& m) {
  if (matrix_rows(m) != matrix_columns(m)) panic("Can only find determinant of a square matrix");
  std::int64_t n = matrix_rows(m);
  Value a = square_copy(m);
  // A reference to the storage of a: row exchanges made through it are what matrix_ref and
  // matrix_set see afterwards.
  auto& rows = vector_elements(a);
  Value d = make_flonum(1.0);
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t r = i;
    Value best = abs_value(matrix_ref(a, i, i));
    for (std::int64_t j = i + 1; j < n; ++j) {
      Value e = abs_value(matrix_ref(a, j, i));
      if (num_gt(e, best)) r = j, best = e;
    }
    if (zero_p(best)) return make_flonum(0.0);
    if (r != i) {
      // Exchanges the two row handles; no entries are moved.
      rows[std::size_t(i)].swap(rows[std::size_t(r)]);
      d = negate(d);
    }
    Value p = matrix_ref(a, i, i);
    d = mul(d, p);
    for (std::int64_t j = i; j < n; ++j) matrix_set(a, i, j, div(matrix_ref(a, i, j), p));
    for (std::int64_t k = i + 1; k < n; ++k) {
      Value f = matrix_ref(a, k, i);
      for (std::int64_t j = i + 1; j < n; ++j)
        matrix_set(a, k, j, sub(matrix_ref(a, k, j), mul(f, matrix_ref(a, i, j))));
    }
  }
  return d;
}

// Follows the typed inversion step by step. For {{1,2},{2,4}} the first pass turns the second row
// into (0,0), no pivot is left in column 1, and the result is #F.
Value invert_matrix(const Value& m) {
  if (matrix_rows(m) != matrix_columns(m)) panic("Can only invert a square matrix");
  std::int64_t n = matrix_rows(m);
  Value a = square_copy(m);
  Value b = identity_matrix_value(n);
  // Both references must stay tied to a and b, since the exchanges below go through them while the
  // arithmetic goes through matrix_set.
  auto& ra = vector_elements(a);
  auto& rb = vector_elements(b);
  for (std::int64_t i = 0; i < n; ++i) {
    if (zero_p(matrix_ref(a, i, i))) {
      std::int64_t j = i + 1;
      while (j < n && zero_p(matrix_ref(a, j, i))) ++j;
      if (j == n) return kFalse;
      ra[std::size_t(i)].swap(ra[std::size_t(j)]);
      rb[std::size_t(i)].swap(rb[std::size_t(j)]);
    }
    Value s = div(Value(1), matrix_ref(a, i, i));
    for (std::int64_t j = 0; j < n; ++j) {
      matrix_set(a, i, j, mul(s, matrix_ref(a, i, j)));
      matrix_set(b, i, j, mul(s, matrix_ref(b, i, j)));
    }
    for (std::int64_t k = 0; k < n; ++k) {
      if (k == i) continue;
      // Negated once, so that both updates below are additions; held apart because the loop
      // overwrites this entry.
      Value f = negate(matrix_ref(a, k, i));
      for (std::int64_t j = 0; j < n; ++j) {
        matrix_set(a, k, j, add(matrix_ref(a, k, j), mul(f, matrix_ref(a, i, j))));
        matrix_set(b, k, j, add(matrix_ref(b, k, j), mul(f, matrix_ref(b, i, j))));
      }
    }
  }
  return b;
}

Value vector_to_diagonal_matrix(const Value& v) {
  std::int64_t n = std::int64_t(vector_length(v));
  // This call supplies only the shape: its cells all share one fill object, and the loops below
  // replace each of them.
  Value out = make_matrix(n, n, make_flonum(0.0));
  // One flonum per entry: identity matters for boxed floats.
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = 0; j < n; ++j) matrix_set(out, i, j, i == j ? vector_ref(v, i) : make_flonum(0.0));
  return out;
}

// Each 1.0 is made separately, so no two diagonal entries are the same flonum object.
Value identity_matrix_value(std::int64_t n) {
  std::vector<Value> ones;
  for (std::int64_t i = 0; i < n; ++i) ones.push_back(make_flonum(1.0));
  return vector_to_diagonal_matrix(make_vector(std::move(ones)));
}

}  // namespace caldrakit
