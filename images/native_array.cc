/*
 * Makes and frees plain C arrays of 32-bit integers, floats and doubles, and copies library
 * vectors and matrices into and out of them. The exported functions are thin: each names an
 * element type, a maker's name for the panic text and an element rule, and the templates at the
 * top do the work. Memory comes from malloc through allocate and goes back through free, so the
 * vector and matrix routines can share one untyped way of freeing. An array handed out belongs to
 * the caller, who must remember its size.
 */
#include "images/native_array.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/error.h"
#include "geometry/matrix.h"

namespace caldrakit {

namespace {

[[noreturn]] void out_of_memory(const char* maker, std::int64_t n) {
  char text[128];
  std::snprintf(text, sizeof text, "%s: out of memory.  size = %" PRId64, maker, n);
  native_panic(text);
}

[[noreturn]] void out_of_memory(const char* maker, std::int64_t rows, std::int64_t columns) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: out of memory.  size = %" PRId64 " %" PRId64, maker, rows, columns);
  native_panic(text);
}

// One block of n elements of `width` bytes; null when n is negative or the
// block cannot be had.  A block of no elements is still a distinct address.
void* allocate(std::int64_t n, std::size_t width) {
  // Dividing the limit by the width, instead of multiplying first, keeps the test itself from
  // overflowing; past it the product below fits in size_t.
  if (n < 0 || static_cast<std::uint64_t>(n) > SIZE_MAX / width) return nullptr;
  std::size_t bytes = static_cast<std::size_t>(n) * width;
  // malloc(0) may return null, which the callers take for failure, so an empty block asks for one
  // byte.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

template <class T>
T* make_vector_of(const char* maker, std::int64_t n) {
  void* p = allocate(n, sizeof(T));
  if (p == nullptr) out_of_memory(maker, n);
  return static_cast<T*>(p);
}

template <class T>
T** make_matrix_of(const char* maker, std::int64_t rows, std::int64_t columns) {
  // Negative columns are refused before the table is made: with 0 rows the loop below never runs
  // and would not notice them.
  T** table = columns < 0 ? nullptr : static_cast<T**>(allocate(rows, sizeof(T*)));
  if (table == nullptr) out_of_memory(maker, rows, columns);
  for (std::int64_t i = 0; i < rows; ++i) {
    table[i] = static_cast<T*>(allocate(columns, sizeof(T)));
    if (table[i] == nullptr) out_of_memory(maker, rows, columns);
  }
  return table;
}

// Works for any element type because the row addresses are what is read, never the elements. The
// row count must be the one the matrix was made with: a smaller one leaks rows, a larger one frees
// addresses read from past the table.
void free_matrix_of(void* m, int rows) {
  void** table = static_cast<void**>(m);
  for (int i = 0; i < rows; ++i) std::free(table[i]);
  std::free(table);
}

// The elements of a library vector, which must be one.
const std::vector<Value>& elements_of(const Value& v) {
  // Checked before the elements are touched, so a wrong argument is reported under the name
  // VECTOR-LENGTH.
  if (!vector_p(v)) runtime_error("VECTOR-LENGTH", "Argument is not a VECTOR: ~s", v);
  return vector_elements(v);
}

// Applies the rule to the elements in order and then narrows to T; the maker's name serves the
// out-of-memory text alone.
template <class T, class Rule>
T* vector_into(const char* maker, const Value& v, Rule rule) {
  const std::vector<Value>& e = elements_of(v);
  T* out = make_vector_of<T>(maker, static_cast<std::int64_t>(e.size()));
  for (std::size_t i = 0; i < e.size(); ++i) out[i] = static_cast<T>(rule(e[i]));
  return out;
}

// The column count is applied to all rows, and matrix_ref fetches each element by its row and
// column.
template <class T, class Rule>
T** matrix_into(const char* maker, const Value& m, Rule rule) {
  std::int64_t rows = matrix_rows(m);
  std::int64_t columns = matrix_columns(m);
  T** out = make_matrix_of<T>(maker, rows, columns);
  for (std::int64_t i = 0; i < rows; ++i)
    for (std::int64_t j = 0; j < columns; ++j) out[i][j] = static_cast<T>(rule(matrix_ref(m, i, j)));
  return out;
}

template <class T, class Rule>
Value vector_out_of(const T* v, int n, Rule rule) {
  // Must come before reserve, where a negative n cast to size_t would turn into an enormous
  // request.
  if (n < 0) runtime_error("MAKE-VECTOR", "Argument is out of range: ~s", Value(n));
  std::vector<Value> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(rule(v[i]));
  return make_vector(std::move(out));
}

template <class T, class Rule>
Value matrix_out_of(T* const* m, int rows, int columns, Rule rule) {
  Value out = make_matrix(rows, columns);
  // These are references into the new matrix, so assigning to an element of row below fills the
  // result itself.
  std::vector<Value>& row_values = vector_elements(out);
  for (int i = 0; i < rows; ++i) {
    std::vector<Value>& row = vector_elements(row_values[static_cast<std::size_t>(i)]);
    for (int j = 0; j < columns; ++j) row[static_cast<std::size_t>(j)] = rule(m[i][j]);
  }
  return out;
}

Value c_int_to_boolean(std::int32_t x) { return Value::boolean(x != 0); }
Value c_int_to_integer(std::int32_t x) { return make_integer(x); }
Value c_double_to_flonum(double x) { return make_flonum(x); }

}  // namespace

std::int32_t number_to_c_int(const Value& x) {
  // Going through uint32_t keeps the low 32 bits: 4294967297 (2^32 + 1) becomes 1, and -1 stays
  // -1.
  if (integer_p(x)) return static_cast<std::int32_t>(static_cast<std::uint32_t>(x.fixnum_value()));
  double d = number_value(x);
  // The cast to int64_t below is defined only for values that fit, so NaN, infinities and
  // magnitudes from 2^63 up stop here. A float that passes is cut toward zero, then to 32 bits:
  // -2.7 gives -2, and 4294967298.9 gives 2.
  if (!std::isfinite(d) || std::fabs(d) >= 9223372036854775808.0)
    runtime_error("INTEGER", "Argument is out of range: ~s", x);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(std::trunc(d))));
}

double number_to_c_real(const Value& x) { return number_value(x); }

// ---------------------------------------------------------------------------
// Native arrays.

std::int32_t* make_c_int_vector(int n) { return make_vector_of<std::int32_t>("make_c_int_vector", n); }
float* make_c_float_vector(int n) { return make_vector_of<float>("make_c_float_vector", n); }
double* make_c_real_vector(int n) { return make_vector_of<double>("make_c_real_vector", n); }

void free_c_int_vector(std::int32_t* v) { std::free(v); }
void free_c_float_vector(float* v) { std::free(v); }
void free_c_real_vector(double* v) { std::free(v); }
void free_c_vector(void* v) { std::free(v); }

std::int32_t** make_c_int_matrix(int rows, int columns) {
  return make_matrix_of<std::int32_t>("make_c_int_matrix", rows, columns);
}
float** make_c_float_matrix(int rows, int columns) {
  return make_matrix_of<float>("make_c_float_matrix", rows, columns);
}
double** make_c_real_matrix(int rows, int columns) {
  return make_matrix_of<double>("make_c_real_matrix", rows, columns);
}

// The typed forms differ in signature alone; rows must be the count given to the maker.
void free_c_int_matrix(std::int32_t** m, int rows) { free_matrix_of(m, rows); }
void free_c_float_matrix(float** m, int rows) { free_matrix_of(m, rows); }
void free_c_real_matrix(double** m, int rows) { free_matrix_of(m, rows); }
void free_c_matrix(void* m, int rows) { free_matrix_of(m, rows); }

// ---------------------------------------------------------------------------
// The bridge.

std::int32_t* boolean_vector_to_c_int_vector(const Value& v) {
  return vector_into<std::int32_t>("make_c_int_vector", v, boolean_to_c_int);
}
// Any non-zero element counts as true, so a trip out and back in turns a 5 into a 1.
Value c_int_vector_to_boolean_vector(const std::int32_t* v, int n) { return vector_out_of(v, n, c_int_to_boolean); }
std::int32_t* vector_to_c_int_vector(const Value& v) {
  return vector_into<std::int32_t>("make_c_int_vector", v, number_to_c_int);
}
Value c_int_vector_to_vector(const std::int32_t* v, int n) { return vector_out_of(v, n, c_int_to_integer); }

std::int32_t** boolean_matrix_to_c_int_matrix(const Value& m) {
  return matrix_into<std::int32_t>("make_c_int_matrix", m, boolean_to_c_int);
}
Value c_int_matrix_to_boolean_matrix(std::int32_t* const* m, int rows, int columns) {
  return matrix_out_of(m, rows, columns, c_int_to_boolean);
}
std::int32_t** matrix_to_c_int_matrix(const Value& m) {
  return matrix_into<std::int32_t>("make_c_int_matrix", m, number_to_c_int);
}
Value c_int_matrix_to_matrix(std::int32_t* const* m, int rows, int columns) {
  return matrix_out_of(m, rows, columns, c_int_to_integer);
}

// The rule yields a double and vector_into rounds it to a float, so 0.1 comes back from
// c_float_vector_to_vector as about 0.1000000015.
float* vector_to_c_float_vector(const Value& v) {
  return vector_into<float>("make_c_float_vector", v, number_to_c_real);
}
Value c_float_vector_to_vector(const float* v, int n) {
  return vector_out_of(v, n, [](float x) { return c_double_to_flonum(x); });
}
float** matrix_to_c_float_matrix(const Value& m) {
  return matrix_into<float>("make_c_float_matrix", m, number_to_c_real);
}
Value c_float_matrix_to_matrix(float* const* m, int rows, int columns) {
  return matrix_out_of(m, rows, columns, [](float x) { return c_double_to_flonum(x); });
}

double* vector_to_c_real_vector(const Value& v) {
  return vector_into<double>("make_c_real_vector", v, number_to_c_real);
}
// Nothing is rounded on this path, so finite doubles keep their exact value both ways.
Value c_real_vector_to_vector(const double* v, int n) { return vector_out_of(v, n, c_double_to_flonum); }
double** matrix_to_c_real_matrix(const Value& m) {
  return matrix_into<double>("make_c_real_matrix", m, number_to_c_real);
}
Value c_real_matrix_to_matrix(double* const* m, int rows, int columns) {
  return matrix_out_of(m, rows, columns, c_double_to_flonum);
}

}  // namespace caldrakit
