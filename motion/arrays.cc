/*
 * Allocates the arrays the header declares, gives them back, reads and writes matrix elements
 * under bounds checks, and does arithmetic over runs of doubles. Sizes are settled as signed
 * numbers first and only then become the std::size_t of one contiguous block. The offset and
 * nested allocators use the try form of the block allocator, so a failed block panics with the
 * caller's file and line. Their free functions compare the sizes passed in with the stored ones
 * before releasing. The run routines share check_run, which must pass before an element is
 * touched.
 */
#include "motion/arrays.h"

#include <cmath>

namespace marlib::native {

namespace {

// Counting starts at 1, so the 0 of a default-made RMatVector is never the serial of an allocated
// table.
std::uint64_t next_table_serial = 1;

void check_run(const char* routine, int n, std::size_t length) {
  // n is compared as an int first: a count of 0 or less passes and the callers' loops then do
  // nothing, while std::size_t(-1) would be a huge number and fail.
  require(n <= 0 || std::size_t(n) <= length, routine, "n<=length");
}

}  // namespace

RVec::RVec(int n, std::source_location where) : x(n) {
  require(n >= 0, "allocRVec()", "n>=0");
  elements = alloc_unset_doubles(std::size_t(n), where);
}

RMat::RMat(int rows, int cols, std::source_location where) : x(cols), y(rows) {
  require(rows >= 0 && cols >= 0, "allocRMat()", "rows>=0&&cols>=0");
  // Both factors are widened before they are multiplied: 50000 rows by 50000 columns is 2500000000
  // elements, more than a 32-bit int holds.
  elements = alloc_unset_doubles(std::size_t(rows) * std::size_t(cols), where);
}

RMat3d::RMat3d(int z_, int y_, int x_, std::source_location where) : x(x_), y(y_), z(z_) {
  require(z_ >= 0 && y_ >= 0 && x_ >= 0, "allocRMat3d()", "z>=0&&y>=0&&x>=0");
  elements = alloc_unset_doubles(std::size_t(z_) * std::size_t(y_) * std::size_t(x_), where);
}

std::unique_ptr<RVec> allocRVec(int n) { return std::make_unique<RVec>(n); }
std::unique_ptr<RMat> allocRMat(int rows, int cols) { return std::make_unique<RMat>(rows, cols); }
std::unique_ptr<RMat3d> allocRMat3d(int z, int y, int x) { return std::make_unique<RMat3d>(z, y, x); }

std::unique_ptr<RMatVector> allocate_rmat_vector(int n) {
  require(n >= 0, "allocate_rmat_vector()", "n>=0");
  auto table = std::make_unique<RMatVector>();
  table->n = n;
  table->serial = next_table_serial++;
  table->slots.assign(std::size_t(n), nullptr);
  return table;
}

void rmat_vector_set(RMatVector& table, int i, RMat* m) {
  require(i >= 0 && i < table.n, "rmat_vector_set()", "i>=0&&i<v->n");
  table.slots[std::size_t(i)] = m;
}

double rmat_get(const RMat& m, int i, int j) {
  if (i < 0 || i >= m.y) panic("i=%d out of bounds (0,%d)", i, m.y);
  if (j < 0 || j >= m.x) panic("j=%d out of bounds (0,%d)", j, m.x);
  return m.at(i, j);
}

void rmat_set(RMat& m, int i, int j, double value) {
  if (i < 0 || i >= m.y) panic("i=%d out of bounds (0,%d)", i, m.y);
  if (j < 0 || j >= m.x) panic("j=%d out of bounds (0,%d)", j, m.x);
  m.at(i, j) = value;
}

// ---------------------------------------------------------------------------

OffsetVector offset_vector(int nl, int nh, std::source_location where) {
  // Widening to long long before subtracting keeps extreme bounds from overflowing int. Bounds 1
  // to 5 give 5 elements, and nh below nl gives 0, for which an absent block is accepted.
  long long n = nh >= nl ? (long long)nh - nl + 1 : 0;
  Block<double> storage = try_alloc_unset_doubles(std::size_t(n));
  if (n > 0 && !storage) panic("%s(%d): allocation failure in vector()", where.file_name(), int(where.line()));
  return OffsetVector(nl, nh, std::move(storage));
}

OffsetMatrix offset_matrix(int nrl, int nrh, int ncl, int nch, std::source_location where) {
  long long rows = nrh >= nrl ? (long long)nrh - nrl + 1 : 0;
  long long cols = nch >= ncl ? (long long)nch - ncl + 1 : 0;
  // The whole matrix is one block: a size past the address range is the
  // row table's failure, a failed block the rows'.
  if (rows > 0 && cols > (long long)(SIZE_MAX / sizeof(double)) / rows)
    panic("%s(%d): allocation failure 1 in matrix()", where.file_name(), int(where.line()));
  std::size_t n = std::size_t(rows) * std::size_t(cols);
  Block<double> storage = try_alloc_unset_doubles(n);
  if (n > 0 && !storage) panic("%s(%d): allocation failure 2 in matrix()", where.file_name(), int(where.line()));
  return OffsetMatrix(nrl, nrh, ncl, nch, std::move(storage));
}

void free_vector(OffsetVector& v, int nl) {
  // release() drops the storage but keeps the bounds, so a later indexed access fails its
  // precondition instead of reading freed memory.
  require(nl == v.nl(), "free_vector()", "nl==v->nl");
  v.release();
}

void free_matrix(OffsetMatrix& m, int nrl, int nrh, int ncl) {
  require(nrl == m.nrl() && nrh == m.nrh() && ncl == m.ncl(), "free_matrix()",
          "nrl==m->nrl&&nrh==m->nrh&&ncl==m->ncl");
  m.release();
}

// ---------------------------------------------------------------------------

namespace {

// The number of elements of a nested array, or 0 when it is past the
// address range.
std::size_t nested_size(std::initializer_list<int> extents, bool& too_large) {
  std::size_t n = 1;
  too_large = false;
  for (int e : extents) {
    // Dividing the limit by e tests the product before it is formed. Once set, too_large stays
    // set, so an n that wraps is never returned. A zero extent skips the division.
    if (e != 0 && n > (SIZE_MAX / sizeof(double)) / std::size_t(e)) too_large = true;
    n *= std::size_t(e);
  }
  return too_large ? 0 : n;
}

}  // namespace

Matrix2d matrix2d(int n, int m, std::source_location where) {
  require(n >= 0 && m >= 0, "matrix2d()", "n>=0&&m>=0");
  bool too_large;
  std::size_t size = nested_size({n, m}, too_large);
  // For an oversized request size is 0, so this asks for nothing and too_large alone triggers the
  // panic; a true zero size passes, with or without a block.
  Block<double> storage = try_alloc_unset_doubles(size);
  if (too_large || (size > 0 && !storage))
    panic("matrix2d: out of memory, line = %d, file = %s", int(where.line()), where.file_name());
  return Matrix2d({n, m}, std::move(storage));
}

Matrix3d matrix3d(int n, int m, int k, std::source_location where) {
  require(n >= 0 && m >= 0 && k >= 0, "matrix3d()", "n>=0&&m>=0&&k>=0");
  bool too_large;
  std::size_t size = nested_size({n, m, k}, too_large);
  Block<double> storage = try_alloc_unset_doubles(size);
  if (too_large || (size > 0 && !storage))
    panic("%s(%d) Matrix allocation failure %d*(Real)", where.file_name(), int(where.line()), k);
  return Matrix3d({n, m, k}, std::move(storage));
}

Matrix4d matrix4d(int n, int m, int k, int l, std::source_location where) {
  require(n >= 0 && m >= 0 && k >= 0 && l >= 0, "matrix4d()", "n>=0&&m>=0&&k>=0&&l>=0");
  bool too_large;
  std::size_t size = nested_size({n, m, k, l}, too_large);
  Block<double> storage = try_alloc_unset_doubles(size);
  if (too_large || (size > 0 && !storage))
    panic("%s(%d) Matrix allocation failure %d*(Real ***)", where.file_name(), int(where.line()), n);
  return Matrix4d({n, m, k, l}, std::move(storage));
}

void free_matrix2d(Matrix2d& buf, int n) {
  require(n == buf.extent(0), "free_matrix2d()", "n==buf->n");
  buf.release();
}

void free_matrix3d(Matrix3d& buf, int n, int m) {
  require(n == buf.extent(0) && m == buf.extent(1), "free_matrix3d()", "n==buf->n&&m==buf->m");
  buf.release();
}

void free_matrix4d(Matrix4d& buf, int n, int m, int k) {
  require(n == buf.extent(0) && m == buf.extent(1) && k == buf.extent(2), "free_matrix4d()",
          "n==buf->n&&m==buf->m&&k==buf->k");
  buf.release();
}

// ---------------------------------------------------------------------------

std::span<double> addRVec(std::span<double> p, std::span<const double> q, int n) {
  check_run("addRVec()", n, p.size());
  check_run("addRVec()", n, q.size());
  for (int k = n - 1; k >= 0; --k) p[std::size_t(k)] += q[std::size_t(k)];
  return p;
}

std::span<double> copyRVec(std::span<double> dst, std::span<const double> src, int n) {
  check_run("copyRVec()", n, dst.size());
  check_run("copyRVec()", n, src.size());
  // Going down from the last element makes an overlapping copy to higher addresses come out right:
  // with dst one element past src, each source value is read before it is overwritten.
  for (int k = n - 1; k >= 0; --k) dst[std::size_t(k)] = src[std::size_t(k)];
  return dst;
}

std::span<double> scaleRVec(std::span<double> p, double factor, int n) {
  check_run("scaleRVec()", n, p.size());
  for (int k = n - 1; k >= 0; --k) p[std::size_t(k)] *= factor;
  return p;
}

double sumRVec(std::span<const double> p, int n) {
  check_run("sumRVec()", n, p.size());
  double s = 0.0;
  // The order of addition decides the rounding: {1, 1e16, -1e16} gives 1 here, as the large values
  // cancel first, but 0 in sum_real, which loses the 1 to 1e16.
  for (int k = n - 1; k >= 0; --k) s += p[std::size_t(k)];
  return s;
}

double dotProdRVec(std::span<const double> p, std::span<const double> q, int n) {
  check_run("dotProdRVec()", n, p.size());
  check_run("dotProdRVec()", n, q.size());
  double s = 0.0;
  for (int k = n - 1; k >= 0; --k) s += p[std::size_t(k)] * q[std::size_t(k)];
  return s;
}

double normaliseRVec(std::span<double> p, int n) {
  check_run("normaliseRVec()", n, p.size());
  double largest = 0.0;
  for (int k = n - 1; k >= 0; --k) {
    // Magnitudes are compared, so signs survive: {2, -4, 1} becomes {0.5, -1, 0.25} and 4 is
    // returned. A NaN never wins the comparison and stays NaN.
    double m = std::fabs(p[std::size_t(k)]);
    if (m > largest) largest = m;
  }
  // A run of zeros is left as it is, since 0/0 would fill it with NaN.
  if (largest != 0.0)
    for (int k = n - 1; k >= 0; --k) p[std::size_t(k)] /= largest;
  return largest;
}

double sum_real(std::span<const double> p, int n) {
  check_run("sum_real()", n, p.size());
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += p[std::size_t(k)];
  return s;
}

double dot_product(std::span<const double> p, std::span<const double> q, int n) {
  check_run("dot_product()", n, p.size());
  check_run("dot_product()", n, q.size());
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += p[std::size_t(k)] * q[std::size_t(k)];
  return s;
}

int max_int(std::span<const int> p, int n) {
  // check_run lets n = 0 through, so this separate test protects the read of p[n - 1].
  require(n >= 1, "max_int()", "n>=1");
  check_run("max_int()", n, p.size());
  int best = p[std::size_t(n - 1)];
  for (int k = n - 2; k >= 0; --k)
    if (p[std::size_t(k)] > best) best = p[std::size_t(k)];
  return best;
}

std::span<double> map_real(double (*f)(double), std::span<const double> in, std::span<double> out, int n) {
  check_run("map_real()", n, in.size());
  check_run("map_real()", n, out.size());
  // Each input is read before its output is written, so in and out may be the same run.
  for (int k = 0; k < n; ++k) out[std::size_t(k)] = f(in[std::size_t(k)]);
  return out;
}

// The tolerance grows with the operands: 1 and 1.0000001 differ by about 1e-7, under the limit of
// about 2e-7, so the result is 0. A NaN operand gives 1.
int distinct_reals(double a, double b) { return std::fabs(a - b) < 1e-7 * (std::fabs(a) + std::fabs(b)) ? 0 : 1; }

}  // namespace marlib::native
