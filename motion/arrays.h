// The native model library's arrays: real vectors, real matrices and 3-D
// arrays, the matrix table that passes several observation matrices at once,
// index-offset vectors and matrices, nested zero-based arrays, and the small
// routines over runs of doubles.
//
// Every array owns its storage and frees it when it goes (an array that is
// made by an alloc routine comes as a std::unique_ptr, so freeing it is
// letting go of it).  Elements start as NaN.  Of the element accesses only
// rmat_get and rmat_set check their indices the way the messages below say;
// the index-offset and nested arrays check theirs as preconditions; the
// plain element accesses (operator[], at) are unchecked and are for loops
// that keep within the sizes they were made with.
//
// Routines over a run of n doubles take a std::span of the run and n;
// n must not exceed the span's length.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <source_location>
#include <span>
#include <vector>

#include "motion/native.h"

namespace marlib::native {

// A real vector of x elements.
struct RVec {
  int x = 0;
  Block<double> elements;

  RVec() = default;
  explicit RVec(int n, std::source_location where = std::source_location::current());
  double& operator[](int k) { return elements[k]; }
  double operator[](int k) const { return elements[k]; }
  std::span<double> span() { return {elements.get(), std::size_t(x)}; }
  std::span<const double> span() const { return {elements.get(), std::size_t(x)}; }
};

// A real matrix of y rows and x columns, element (i, j) at row i, column j.
// An observation matrix has one row per feature and one column per time step.
struct RMat {
  int x = 0;  // columns
  int y = 0;  // rows
  Block<double> elements;  // row by row

  RMat() = default;
  RMat(int rows, int cols, std::source_location where = std::source_location::current());
  double& at(int i, int j) { return elements[std::size_t(i) * std::size_t(x) + std::size_t(j)]; }
  double at(int i, int j) const { return elements[std::size_t(i) * std::size_t(x) + std::size_t(j)]; }
  std::span<double> row(int i) { return {elements.get() + std::size_t(i) * std::size_t(x), std::size_t(x)}; }
  std::span<const double> row(int i) const {
    return {elements.get() + std::size_t(i) * std::size_t(x), std::size_t(x)};
  }
};

// A real 3-D array: element (i, j, k) with i < z, j < y, k < x.
struct RMat3d {
  int x = 0, y = 0, z = 0;
  Block<double> elements;

  RMat3d() = default;
  RMat3d(int z, int y, int x, std::source_location where = std::source_location::current());
  double& at(int i, int j, int k) { return elements[(std::size_t(i) * y + std::size_t(j)) * x + std::size_t(k)]; }
  // The x elements (i, j, 0 .. x − 1).
  std::span<double> run(int i, int j) {
    return {elements.get() + (std::size_t(i) * y + std::size_t(j)) * x, std::size_t(x)};
  }
};

// The matrix table: n slots, each the address of an observation matrix or
// null.  The table does not own the matrices.  Every table gets a serial
// number of its own when it is made, never given to another table, by
// which the re-estimation knows whether it has seen the table before.
struct RMatVector {
  int n = 0;
  std::uint64_t serial = 0;
  std::vector<RMat*> slots;
};

// "allocRVec(): precondition failed: n>=0" and the like for a negative size.
std::unique_ptr<RVec> allocRVec(int n);
std::unique_ptr<RMat> allocRMat(int rows, int cols);
std::unique_ptr<RMat3d> allocRMat3d(int z, int y, int x);
std::unique_ptr<RMatVector> allocate_rmat_vector(int n);
// Slot i (0 ≤ i < n) holds the matrix.
void rmat_vector_set(RMatVector& table, int i, RMat* m);

// Element (i, j): a row outside 0 .. y − 1 panics with
// "i=%d out of bounds (0,%d)" (i, y), then a column outside 0 .. x − 1 with
// "j=%d out of bounds (0,%d)" (j, x).
double rmat_get(const RMat& m, int i, int j);
void rmat_set(RMat& m, int i, int j, double value);

// ---------------------------------------------------------------------------
// Index-offset arrays.

// A vector valid for indices nl .. nh (empty when nh < nl).
class OffsetVector {
 public:
  OffsetVector() = default;
  OffsetVector(int nl, int nh, Block<double> storage) : nl_(nl), nh_(nh), storage_(std::move(storage)) {}
  int nl() const { return nl_; }
  int nh() const { return nh_; }
  double& operator[](int i) {
    require(i >= nl_ && i <= nh_ && storage_, "OffsetVector[]", "i>=nl&&i<=nh");
    return storage_[std::size_t(i - nl_)];
  }
  double operator[](int i) const { return const_cast<OffsetVector&>(*this)[i]; }
  void release() { storage_.reset(); }

 private:
  int nl_ = 0, nh_ = -1;
  Block<double> storage_;
};

// A matrix valid for rows nrl .. nrh and columns ncl .. nch.
class OffsetMatrix {
 public:
  OffsetMatrix() = default;
  OffsetMatrix(int nrl, int nrh, int ncl, int nch, Block<double> storage)
      : nrl_(nrl), nrh_(nrh), ncl_(ncl), nch_(nch), storage_(std::move(storage)) {}
  int nrl() const { return nrl_; }
  int nrh() const { return nrh_; }
  int ncl() const { return ncl_; }
  int nch() const { return nch_; }
  double& operator()(int i, int j) {
    require(i >= nrl_ && i <= nrh_ && j >= ncl_ && j <= nch_ && storage_, "OffsetMatrix()",
            "i>=nrl&&i<=nrh&&j>=ncl&&j<=nch");
    return storage_[std::size_t(i - nrl_) * std::size_t(nch_ - ncl_ + 1) + std::size_t(j - ncl_)];
  }
  double operator()(int i, int j) const { return const_cast<OffsetMatrix&>(*this)(i, j); }
  void release() { storage_.reset(); }

 private:
  int nrl_ = 0, nrh_ = -1, ncl_ = 0, nch_ = -1;
  Block<double> storage_;
};

// The index-offset allocators (spelled `__vector` and `__matrix` where they
// come from; a leading double underscore is the compiler's in C++).  Failure
// panics with "%s(%d): allocation failure in vector()", or with
// "... failure 1 in matrix()" / "... failure 2 in matrix()" (file, line).
OffsetVector offset_vector(int nl, int nh, std::source_location where = std::source_location::current());
OffsetMatrix offset_matrix(int nrl, int nrh, int ncl, int nch,
                           std::source_location where = std::source_location::current());
// Free with the lower bounds they were made with (checked).
void free_vector(OffsetVector& v, int nl);
void free_matrix(OffsetMatrix& m, int nrl, int nrh, int ncl);

// ---------------------------------------------------------------------------
// Nested zero-based arrays of doubles, R indices, each checked.

template <int R>
class NestedArray {
 public:
  NestedArray() = default;
  NestedArray(std::array<int, R> extents, Block<double> storage) : extents_(extents), storage_(std::move(storage)) {}
  int extent(int d) const { return extents_[std::size_t(d)]; }
  template <class... I>
  double& operator()(I... index) {
    static_assert(sizeof...(I) == R, "one index per dimension");
    const int ix[R] = {int(index)...};
    std::size_t offset = 0;
    for (int d = 0; d < R; ++d) {
      require(ix[d] >= 0 && ix[d] < extents_[std::size_t(d)] && storage_, "NestedArray()", "0<=i&&i<n");
      offset = offset * std::size_t(extents_[std::size_t(d)]) + std::size_t(ix[d]);
    }
    return storage_[offset];
  }
  void release() { storage_.reset(); }

 private:
  std::array<int, R> extents_{};
  Block<double> storage_;
};
using Matrix2d = NestedArray<2>;
using Matrix3d = NestedArray<3>;
using Matrix4d = NestedArray<4>;

// `__matrix2d` and its kin.  Failures: "matrix2d: out of memory, line = %d,
// file = %s"; "%s(%d) Matrix allocation failure %d*(Real)" (file, line, k)
// for a 3-D array; "%s(%d) Matrix allocation failure %d*(Real ***)" (file,
// line, n) for a 4-D one (each is one block, so only these can fail).
Matrix2d matrix2d(int n, int m, std::source_location where = std::source_location::current());
Matrix3d matrix3d(int n, int m, int k, std::source_location where = std::source_location::current());
Matrix4d matrix4d(int n, int m, int k, int l, std::source_location where = std::source_location::current());
// Free with the outer sizes they were made with (checked).
void free_matrix2d(Matrix2d& buf, int n);
void free_matrix3d(Matrix3d& buf, int n, int m);
void free_matrix4d(Matrix4d& buf, int n, int m, int k);

// ---------------------------------------------------------------------------
// Runs of doubles.

std::span<double> addRVec(std::span<double> p, std::span<const double> q, int n);   // p[k] += q[k], k from n − 1 down
std::span<double> copyRVec(std::span<double> dst, std::span<const double> src, int n);
std::span<double> scaleRVec(std::span<double> p, double factor, int n);
double sumRVec(std::span<const double> p, int n);                                 // added from k = n − 1 down
double dotProdRVec(std::span<const double> p, std::span<const double> q, int n);   // added from k = n − 1 down
// Divides by the largest magnitude when it is not 0; returns it (0 for n ≤ 0).
double normaliseRVec(std::span<double> p, int n);
double sum_real(std::span<const double> p, int n);                               // added from k = 0 up
double dot_product(std::span<const double> p, std::span<const double> q, int n);  // added from k = 0 up
inline double sqr_real(double x) { return x * x; }
// The largest of n ≥ 1 ints, scanning from the last towards the first.
int max_int(std::span<const int> p, int n);
std::span<double> map_real(double (*f)(double), std::span<const double> in, std::span<double> out, int n);
inline int is_nan(double x) { return x != x; }
// 0 when |a − b| < 1e-7·(|a| + |b|), else 1.
int distinct_reals(double a, double b);

}  // namespace marlib::native
