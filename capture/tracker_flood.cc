// Clusters: the flood of one cluster along whole runs of cells, and the
// row extents of a cluster from its runs.
#include <bit>
#include <cstring>

#include "capture/detail/tracker_internal.h"

namespace marlib::tracker_detail {

namespace {

// The first column c0 .. c1 of a row of the open map that holds v, or
// c1 + 1.  Reads whole words: the open map is padded after its last row.
inline int next_of(const std::uint8_t* row, int c0, int c1, std::uint8_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    for (int c = c0; c <= c1; c += 8) {
      std::uint64_t w;
      std::memcpy(&w, row + c, sizeof w);
      w ^= 0x0101010101010101ull * v;  // a zero byte where the row holds v
      // The high bit of exactly the zero bytes.
      std::uint64_t zero = ~(((w & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | w | 0x7F7F7F7F7F7F7F7Full);
      if (c1 - c < 7) zero &= (1ull << (8 * (c1 - c + 1))) - 1;
      if (zero) return c + std::countr_zero(zero) / 8;
    }
    return c1 + 1;
  } else {
    for (int c = c0; c <= c1; ++c)
      if (row[c] == v) return c;
    return c1 + 1;
  }
}

}  // namespace

// Floods the cluster of class p seeded at (sr, sc) with label k and the
// window of radius rho; its runs go into the run queue from `first` on and
// the open map closes their cells.  A run's cells are all within the window
// of their neighbours (for a radius of at least 1), and the windows of a
// run's cells together are the rows within rho of it from rho columns
// before it to rho columns after it, so the flood takes whole runs and
// scans each run's window once: the cluster is every cell of class p
// reachable by steps within the window, as a flood cell by cell finds it.
Cluster flood(int sr, int sc, std::uint8_t p, std::uint8_t k, int rho, int first) {
  const int rows = maps.rows, cols = maps.cols;
  std::uint8_t* open = maps.open;
  std::uint8_t* label = maps.label;
  std::uint16_t* run_r = maps.run_r;
  std::uint16_t* run_a = maps.run_a;
  std::uint16_t* run_b = maps.run_b;
  Cluster out{{sr, sr, sc, sc}, first, 0, 0, 0, 0};
  int tail = first;
  auto take = [&](int r, int a, int b) {
    const std::size_t base = static_cast<std::size_t>(r) * cols;
    const int n = b - a + 1;
    std::memset(open + base + a, kClosed, n);
    std::memset(label + base + a, k, n);
    run_r[tail] = static_cast<std::uint16_t>(r);
    run_a[tail] = static_cast<std::uint16_t>(a);
    run_b[tail] = static_cast<std::uint16_t>(b);
    ++tail;
    out.count += n;
    out.sum_c += static_cast<long long>(a + b) * n / 2;
    out.sum_r += static_cast<long long>(r) * n;
    if (r < out.box.r0) out.box.r0 = r;
    if (r > out.box.r1) out.box.r1 = r;
    if (a < out.box.c0) out.box.c0 = a;
    if (b > out.box.c1) out.box.c1 = b;
  };
  // The whole run through (r, c).
  auto take_run = [&](int r, int c) {
    const std::uint8_t* row = open + static_cast<std::size_t>(r) * cols;
    int a = c, b = c;
    while (a > 0 && row[a - 1] == p) --a;
    while (b + 1 < cols && row[b + 1] == p) ++b;
    take(r, a, b);
    return b;
  };
  if (rho <= 0) {  // the window is the cell itself
    take(sr, sc, sc);
    out.runs = 1;
    return out;
  }
  take_run(sr, sc);
  for (int head = first; head < tail; ++head) {
    const int xr = run_r[head], a = run_a[head], b = run_b[head];
    const int r0 = xr - rho < 0 ? 0 : xr - rho, r1 = xr + rho > rows - 1 ? rows - 1 : xr + rho;
    const int c0 = a - rho < 0 ? 0 : a - rho, c1 = b + rho > cols - 1 ? cols - 1 : b + rho;
    for (int r = r0; r <= r1; ++r) {
      const std::uint8_t* row = open + static_cast<std::size_t>(r) * cols;
      for (int c = next_of(row, c0, c1, p); c <= c1; c = next_of(row, c, c1, p)) c = take_run(r, c) + 1;
    }
  }
  out.runs = tail - first;
  return out;
}

// The row extents of a cluster, from its runs: for every row of its box the
// leftmost and rightmost x (= 2c) of its cells, width and -1 for a row
// without any.
void row_extents(const Cluster& o, int width) {
  std::int16_t* left = maps.left;
  std::int16_t* right = maps.right;
  for (int r = o.box.r0; r <= o.box.r1; ++r) left[r] = static_cast<std::int16_t>(width), right[r] = -1;
  for (int q = o.first; q < o.first + o.runs; ++q) {
    const int r = maps.run_r[q], a = 2 * maps.run_a[q], b = 2 * maps.run_b[q];
    if (a < left[r]) left[r] = static_cast<std::int16_t>(a);
    if (b > right[r]) right[r] = static_cast<std::int16_t>(b);
  }
}

}  // namespace marlib::tracker_detail
