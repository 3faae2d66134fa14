// Native arrays: plain arrays of machine numbers for the pixel, tracking,
// clustering and flow routines, and the bridge between them and the
// library's vectors and matrices.
//
// A native vector is one block of n elements; a native matrix is a table of
// one row address per row, each row a block of its own, indexed m[i][j].
// Neither records its size: whoever makes one keeps its length (or its rows
// and columns), passes the row count again to free a matrix, and frees it
// exactly once with the free routine of its shape.  No access checks its
// index.  Elements are uninitialised when an array is made.
//
// Sizes are computed in 64 bits.  A negative size, or memory running out,
// stops through the native panic with the maker's text and the requested
// size ("make_c_int_vector: out of memory.  size = -1").
//
// The bridge:
//   into a native array   the library vector's length, or `matrix-rows` by
//                         `matrix-columns` (the length of row 0), filled in
//                         row-major order; the caller owns the new array.
//                         Boolean rule: false and () give 0, anything else 1.
//                         Integer rule: an integer as it is, a float
//                         truncated toward zero (its low 32 bits).
//                         Double rule: the number as a double; the float
//                         forms then round it to the nearest single.
//   out of a native array new library values of the given length (rows by
//                         columns); the native array is left alone.
// A non-vector given to a vector conversion and a non-number where a number
// is converted are run-time errors.
#pragma once

#include <cstdint>

#include "core/value.h"

namespace caldrakit {

// ---------------------------------------------------------------------------
// Native arrays.

std::int32_t* make_c_int_vector(int n);
float* make_c_float_vector(int n);
double* make_c_real_vector(int n);

inline int c_int_vector_ref(const std::int32_t* v, int i) { return v[i]; }
inline double c_float_vector_ref(const float* v, int i) { return v[i]; }
inline double c_real_vector_ref(const double* v, int i) { return v[i]; }
inline void c_int_vector_set(std::int32_t* v, int i, int x) { v[i] = x; }
inline void c_float_vector_set(float* v, int i, double x) { v[i] = static_cast<float>(x); }
inline void c_real_vector_set(double* v, int i, double x) { v[i] = x; }

void free_c_int_vector(std::int32_t* v);
void free_c_float_vector(float* v);
void free_c_real_vector(double* v);
// Frees a native vector of any element type.
void free_c_vector(void* v);

std::int32_t** make_c_int_matrix(int rows, int columns);
float** make_c_float_matrix(int rows, int columns);
double** make_c_real_matrix(int rows, int columns);

inline int c_int_matrix_ref(std::int32_t* const* m, int i, int j) { return m[i][j]; }
inline double c_float_matrix_ref(float* const* m, int i, int j) { return m[i][j]; }
inline double c_real_matrix_ref(double* const* m, int i, int j) { return m[i][j]; }
inline void c_int_matrix_set(std::int32_t** m, int i, int j, int x) { m[i][j] = x; }
inline void c_float_matrix_set(float** m, int i, int j, double x) { m[i][j] = static_cast<float>(x); }
inline void c_real_matrix_set(double** m, int i, int j, double x) { m[i][j] = x; }

// Rows 0 to rows - 1 in order, then the table.
void free_c_int_matrix(std::int32_t** m, int rows);
void free_c_float_matrix(float** m, int rows);
void free_c_real_matrix(double** m, int rows);
// Frees a native matrix of any element type.
void free_c_matrix(void* m, int rows);

// ---------------------------------------------------------------------------
// The bridge.

std::int32_t* boolean_vector_to_c_int_vector(const Value& v);
Value c_int_vector_to_boolean_vector(const std::int32_t* v, int n);
std::int32_t* vector_to_c_int_vector(const Value& v);
Value c_int_vector_to_vector(const std::int32_t* v, int n);
std::int32_t** boolean_matrix_to_c_int_matrix(const Value& m);
Value c_int_matrix_to_boolean_matrix(std::int32_t* const* m, int rows, int columns);
std::int32_t** matrix_to_c_int_matrix(const Value& m);
Value c_int_matrix_to_matrix(std::int32_t* const* m, int rows, int columns);

float* vector_to_c_float_vector(const Value& v);
Value c_float_vector_to_vector(const float* v, int n);
float** matrix_to_c_float_matrix(const Value& m);
Value c_float_matrix_to_matrix(float* const* m, int rows, int columns);

double* vector_to_c_real_vector(const Value& v);
Value c_real_vector_to_vector(const double* v, int n);
double** matrix_to_c_real_matrix(const Value& m);
Value c_real_matrix_to_matrix(double* const* m, int rows, int columns);

// The element rules, for native code that fills its own arrays.
inline std::int32_t boolean_to_c_int(const Value& x) { return x.truthy() ? 1 : 0; }
std::int32_t number_to_c_int(const Value& x);  // the integer rule
double number_to_c_real(const Value& x);       // the double rule

}  // namespace caldrakit
