/*
 * Finds a region of a masked grid whose boundary capacity is small relative to its weight, by a
 * search over integers V with a maximum flow computed for each. Flow enters at the rim of the
 * mask, crosses between neighbouring cells and leaves each mask cell through a sink edge of
 * capacity V × weight. PreflowPush keeps the graph and is rerun for each V; after a run, the mask
 * cells that can still reach the sink form the region. ratio_region raises V while that region is
 * empty, then returns the region for the next V. The remaining functions convert matrices to and
 * from Values and native arrays.
 */
#include "regions/ratio_region.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "images/native_array.h"

namespace marlib {

using caldrakit::fuck_up;
using caldrakit::native_panic;
using caldrakit::OStream;
using caldrakit::panic;

namespace {

// Bits of links_, one for each direction in which a cell has a neighbour inside the mask.
constexpr std::uint8_t kRight = 1, kLeft = 2, kDown = 4, kUp = 8;

std::string plural(std::int64_t n, const char* word, const char* suffix) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : suffix);
}

}  // namespace

// Formats the counters of one run, such as "1 push, 2 lifts, ...". The e.t. mark is added when the
// run ended because a relabel found no active cell.
std::string counters_line(const FlowCounters& c) {
  return plural(c.pushes, "push", "es") + ", " + plural(c.lifts, "lift", "s") + ", " +
         plural(c.relabels, "relabel", "s") + ", " + plural(c.waves, "wave", "s") +
         ", flow=" + std::to_string(c.flow) + (c.early ? ", e.t.\n" : "\n");
}

// ---------------------------------------------------------------------------
// The engine.

PreflowPush::PreflowPush(const RatioGrid& grid, const CellMask& mask, RatioRegionForm form)
    : rows_(grid.rows), cols_(grid.cols), form_(form) {
  // The product is formed in 64 bits so that it can be compared with the 32-bit limit before being
  // narrowed to n_.
  std::int64_t cells = std::int64_t(rows_) * std::int64_t(cols_);
  // Labels run to N = rows × cols + 1 in a native int.
  if (rows_ < 0 || cols_ < 0 || cells >= std::numeric_limits<std::int32_t>::max()) out_of_range("the grid size");
  // The arithmetic is 64-bit in both forms; this limit makes the native form report values that
  // would not fit its 32-bit integers.
  limit_ = form == RatioRegionForm::Native ? std::numeric_limits<std::int32_t>::max()
                                           : std::numeric_limits<std::int64_t>::max();
  n_ = int(cells);
  big_n_ = n_ + 1;
  std::size_t n = std::size_t(n_);
  mask_.assign(n, 0);
  for (std::size_t k = 0; k < n; ++k) mask_[k] = mask[k] ? 1 : 0;
  cr_.assign(n, 0);
  cd_.assign(n, 0);
  w_.assign(n, 0);
  for (int i = 0; i < rows_; ++i)
    for (int j = 0; j < cols_; ++j) {
      std::size_t k = std::size_t(i) * std::size_t(cols_) + std::size_t(j);
      // Horizontal and vertical capacities are stored at the left or upper cell of the edge. The
      // last column of cr_ and the last row of cd_ keep zero, having no such edge.
      if (j < cols_ - 1) cr_[k] = grid.right(i, j);
      if (i < rows_ - 1) cd_[k] = grid.down(i, j);
      w_[k] = grid.weight(i, j);
      if (cr_[k] > limit_ || cd_[k] > limit_ || w_[k] > limit_) out_of_range("a capacity or weight");
    }
  source_.assign(n, 0);
  links_.assign(n, 0);
  for (int i = 0; i < rows_; ++i)
    for (int j = 0; j < cols_; ++j) {
      std::size_t k = std::size_t(i) * std::size_t(cols_) + std::size_t(j);
      std::uint8_t l = 0;
      // Links lead only to mask cells, so neither the relabelling search nor a push can step
      // outside the mask. The bounds test must come first, since k + 1 in the last column would be
      // a cell of the next row.
      if (j < cols_ - 1 && mask_[k + 1]) l |= kRight;
      if (j > 0 && mask_[k - 1]) l |= kLeft;
      if (i < rows_ - 1 && mask_[k + std::size_t(cols_)]) l |= kDown;
      if (i > 0 && mask_[k - std::size_t(cols_)]) l |= kUp;
      links_[k] = l;
      bool border = i == 0 || i == rows_ - 1 || j == 0 || j == cols_ - 1;
      // Every neighbour of an interior cell exists, so a missing link is a
      // neighbour outside the mask.
      source_[k] = border || (mask_[k] && l != (kRight | kLeft | kDown | kUp));
    }
  sink_.assign(n, 0);
  fr_.assign(n, 0);
  fd_.assign(n, 0);
  fo_.assign(n, 0);
  e_.assign(n, 0);
  // The label big_n_ means that the sink cannot be reached. A real path passes through at most n_
  // cells, so true distances stay at or below n_.
  h_.assign(n, big_n_);
  next_.assign(n, -1);
  next2_.assign(n, -1);
  queue_.assign(n, 0);
  marked_.assign(n, 0);
  // One bucket for each label from 0 to n_. Cells at big_n_ are inactive and need no bucket.
  head_.assign(std::size_t(big_n_), -1);
}

void PreflowPush::internal_error() const {
  if (form_ == RatioRegionForm::Native) native_panic("fuck up");
  fuck_up();
}

// The two forms fail through different channels with different wording, so range checks in both
// the engine and the search go through here.
void PreflowPush::out_of_range(const char* what) const {
  if (form_ == RatioRegionForm::Native)
    native_panic(std::string("ratio_region: ") + what + " exceeds the 32-bit integer range");
  panic("RATIO-REGION: ~a exceeds the 64-bit integer range", what);
}

// Tests for 64-bit wraparound before comparing with limit_, so an overflowed sum is not mistaken
// for a small one.
std::int64_t PreflowPush::add(std::int64_t a, std::int64_t b, const char* what) const {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r) || r > limit_) out_of_range(what);
  return r;
}

// Meaningful after run(), which leaves exact distances in h_. Empty means that no mask cell can
// reach the sink, so the sink edges are saturated and no region has a boundary capacity below V
// times its weight.
bool PreflowPush::region_empty() const {
  for (int k = 0; k < n_; ++k)
    if (mask_[std::size_t(k)] && h_[std::size_t(k)] < big_n_) return false;
  return true;
}

// Reads the labels of the latest run, so it must be called before the engine is run again with
// another V.
CellMask PreflowPush::region() const {
  CellMask r(std::size_t(n_), 0);
  for (int k = 0; k < n_; ++k) r[std::size_t(k)] = mask_[std::size_t(k)] && h_[std::size_t(k)] < big_n_;
  return r;
}

// Puts an active cell at the front of the bucket for its label. The mark keeps a cell from being
// linked twice, which would corrupt the list, and the label must be below big_n_ to index head_.
void PreflowPush::enqueue(int k) {
  std::size_t c = std::size_t(k);
  if (marked_[c]) return;
  marked_[c] = 1;
  int l = h_[c];
  next_[c] = head_[std::size_t(l)];
  head_[std::size_t(l)] = k;
  ++queued_;
  if (l > top_) top_ = l;
}

// Breadth-first from the sink over residual edges: exact distances.
void PreflowPush::relabel() {
  // Cells the search does not reach keep big_n_, which takes them out of the flow and out of the
  // region.
  std::fill(h_.begin(), h_.end(), big_n_);
  std::fill(marked_.begin(), marked_.end(), 0);
  std::size_t first = 0, last = 0;
  for (int k = 0; k < n_; ++k) {
    std::size_t c = std::size_t(k);
    // Seeds the search with cells whose sink edge still has room; they are at distance 1.
    if (mask_[c] && sink_[c] - fo_[c] > 0 && h_[c] > 1) {
      h_[c] = 1;
      marked_[c] = 1;
      queue_[last++] = k;
    }
  }
  const int cols = cols_;
  // Labels come off the queue in nondecreasing order, so the first label a cell receives is its
  // final one. A cell is therefore queued at most once, and n_ slots are enough.
  while (first < last) {
    int k = queue_[first++];
    std::size_t c = std::size_t(k);
    marked_[c] = 0;
    int lab = h_[c] + 1;
    if (lab > big_n_) internal_error();
    std::uint8_t l = links_[c];
    auto reach = [&](int nb) {
      std::size_t b = std::size_t(nb);
      if (h_[b] > lab) {
        h_[b] = lab;
        if (!marked_[b]) {
          marked_[b] = 1;
          queue_[last++] = nb;
        }
      }
    };
    // Each neighbour in the mask whose residual towards this cell is positive:
    // left, right, up, down.
    if ((l & kLeft) && cr_[c - 1] - fr_[c - 1] > 0) reach(k - 1);
    // The test looks at the edge from the neighbour into this cell, because the search runs
    // against the direction of flow. fr_ is signed, positive to the right: with capacity 5 and
    // flow 3, 2 more can go right and 8 can go left.
    if ((l & kRight) && cr_[c] + fr_[c] > 0) reach(k + 1);
    if ((l & kUp) && cd_[c - std::size_t(cols)] - fd_[c - std::size_t(cols)] > 0) reach(k - cols);
    if ((l & kDown) && cd_[c] + fd_[c] > 0) reach(k + cols);
  }
}

// Has to follow relabel(), which changes labels without moving cells between buckets and uses
// marked_ for its own queue. A result of zero tells run() that no remaining excess can reach the
// sink.
int PreflowPush::rebuild_buckets() {
  std::fill(head_.begin(), head_.end(), -1);
  std::fill(marked_.begin(), marked_.end(), 0);
  queued_ = 0;
  top_ = 0;
  int active = 0;
  for (int k = 0; k < n_; ++k) {
    std::size_t c = std::size_t(k);
    // Excess is compared with zero rather than tested for being positive, because -1 stands for an
    // unlimited supply.
    if (mask_[c] && e_[c] != 0 && h_[c] < big_n_) {
      enqueue(k);
      ++active;
    }
  }
  return active;
}

// Pushes the cell's excess to the sink or to neighbours exactly one label lower, then lifts the
// cell if some is left. It works on a local copy of the excess, which is stored back after the
// pushes.
void PreflowPush::discharge(int k) {
  const std::size_t c = std::size_t(k);
  const std::size_t cols = std::size_t(cols_);
  const int h = h_[c];
  const std::uint8_t l = links_[c];
  std::int64_t e = e_[c];
  // A push of positive-min(e, r); the receiver's excess grows unless it is
  // unlimited.
  auto amount = [&](std::int64_t r) {
    // An unlimited cell fills the whole residual and stays at -1. A finite excess of 7 against a
    // residual of 5 pushes 5 and keeps 2.
    std::int64_t a = e < 0 ? r : std::min(e, r);
    ++c_.pushes;
    if (e >= 0) e -= a;
    return a;
  };
  auto receive = [&](int nb, std::int64_t a) {
    std::size_t b = std::size_t(nb);
    // An unlimited receiver keeps its -1; adding to it would turn the marker into an ordinary
    // amount.
    if (e_[b] >= 0) e_[b] = add(e_[b], a, "an excess");
    enqueue(nb);
  };

  // Label 1 is one step from the sink, whose own label counts as 0. Trying this edge first
  // delivers flow before any is spread sideways.
  if (e != 0 && h == 1) {
    std::int64_t r = sink_[c] - fo_[c];
    if (r > 0) {
      std::int64_t a = amount(r);
      fo_[c] += a;
      c_.flow = add(c_.flow, a, "the flow");
    }
  }
  if (e != 0 && (l & kRight) && h == h_[c + 1] + 1) {
    std::int64_t r = cr_[c] - fr_[c];
    if (r > 0) {
      std::int64_t a = amount(r);
      fr_[c] += a;
      receive(k + 1, a);
    }
  }
  if (e != 0 && (l & kLeft) && h == h_[c - 1] + 1) {
    std::int64_t r = cr_[c - 1] + fr_[c - 1];
    if (r > 0) {
      std::int64_t a = amount(r);
      // Flow to the left is recorded as a decrease on the edge owned by the left neighbour, so
      // opposite flows on one edge cancel.
      fr_[c - 1] -= a;
      receive(k - 1, a);
    }
  }
  if (e != 0 && (l & kDown) && h == h_[c + cols] + 1) {
    std::int64_t r = cd_[c] - fd_[c];
    if (r > 0) {
      std::int64_t a = amount(r);
      fd_[c] += a;
      receive(k + cols_, a);
    }
  }
  if (e != 0 && (l & kUp) && h == h_[c - cols] + 1) {
    std::int64_t r = cd_[c - cols] + fd_[c - cols];
    if (r > 0) {
      std::int64_t a = amount(r);
      fd_[c - cols] -= a;
      receive(k - cols_, a);
    }
  }
  e_[c] = e;
  // What remains could not be pushed, so the downhill edges are full and the cell must rise before
  // it can push again.
  if (e != 0 && h < big_n_) {
    ++c_.lifts;
    int least;
    if (sink_[c] - fo_[c] > 0) {
      least = 0;
    } else {
      // Starting from n_ means that a cell without any residual edge rises to n_ + 1, which is
      // big_n_, and drops out as unable to reach the sink.
      least = n_;
      if ((l & kRight) && cr_[c] - fr_[c] > 0) least = std::min(least, h_[c + 1]);
      if ((l & kLeft) && cr_[c - 1] + fr_[c - 1] > 0) least = std::min(least, h_[c - 1]);
      if ((l & kDown) && cd_[c] - fd_[c] > 0) least = std::min(least, h_[c + cols]);
      if ((l & kUp) && cd_[c - cols] + fd_[c - cols] > 0) least = std::min(least, h_[c - cols]);
      if (least >= big_n_) internal_error();
    }
    // One above the lowest neighbour with a residual edge, so at least one push becomes possible.
    // With such neighbours at 4 and 7 the new label is 5.
    h_[c] = least + 1;
  }
  if (e != 0 && h_[c] < big_n_) enqueue(k);
}

// Sweeps the buckets from the highest label down. Excess pushed from label m lands at m - 1 and is
// handled later in the same sweep, while lifted cells go to higher buckets and wait for the next
// wave.
void PreflowPush::wave() {
  int from = std::min(top_, n_);
  // Reset before the sweep so that enqueue() can record the starting label for the next wave.
  top_ = 0;
  for (int m = from; m >= 0; --m) {
    int first = head_[std::size_t(m)];
    if (first < 0) continue;
    head_[std::size_t(m)] = -1;
    // Detaches the whole bucket before discharging it. The links are copied to next2_ because
    // discharge() may enqueue the cell again and overwrite next_, and the marks are cleared so
    // that this can happen.
    for (int k = first; k >= 0; k = next_[std::size_t(k)]) {
      marked_[std::size_t(k)] = 0;
      next2_[std::size_t(k)] = next_[std::size_t(k)];
      --queued_;
    }
    for (int k = first; k >= 0;) {
      int after = next2_[std::size_t(k)];
      discharge(k);
      k = after;
    }
  }
}

// Starts from zero flow for each V; the grid, capacities and source cells set by the constructor
// are reused. Labels left by an earlier run are discarded by the relabel that precedes the first
// wave.
FlowCounters PreflowPush::run(std::int64_t v) {
  if (v < 0 || v > limit_) out_of_range("V");
  c_ = FlowCounters();
  for (int k = 0; k < n_; ++k) {
    std::size_t c = std::size_t(k);
    std::int64_t s = 0;
    if (mask_[c] && __builtin_mul_overflow(v, w_[c], &s)) out_of_range("V × weight");
    if (s > limit_) out_of_range("V × weight");
    sink_[c] = s;
    fr_[c] = fd_[c] = fo_[c] = 0;
    // Rim cells of the mask get the unlimited supply. Border cells outside the mask are marked as
    // well, but the mask tests keep them out of the buckets.
    e_[c] = source_[c] ? -1 : 0;
  }
  bool relabelled = false;
  for (;;) {
    // Recomputes exact distances before the first wave and after each sixth one. The flag is
    // needed because the wave count does not change on the way back to this test, which would
    // otherwise succeed forever.
    if (c_.waves % 6 == 0 && !relabelled) {
      relabel();
      ++c_.relabels;
      relabelled = true;
      // No active cell can reach the sink, so the flow is already maximal. The labels are fresh
      // from relabel(), as region() needs.
      if (rebuild_buckets() == 0) {
        c_.early = true;
        return c_;
      }
      continue;
    }
    if (queued_ == 0) {
      for (int k = 0; k < n_; ++k)
        if (mask_[std::size_t(k)] && e_[std::size_t(k)] != 0 && h_[std::size_t(k)] < big_n_) internal_error();
      // The flow is complete, but the labels may be older than the last pushes. One more search
      // gives the exact distances that region_empty() and region() read.
      relabel();
      ++c_.relabels;
      return c_;
    }
    wave();
    ++c_.waves;
    relabelled = false;
  }
}

// ---------------------------------------------------------------------------
// The search.

CellMask ratio_region(const RatioGrid& grid, const CellMask& mask, std::int64_t lg_v, RatioRegionForm form,
                      OStream& out) {
  PreflowPush flow(grid, mask, form);
  std::int64_t v_max = 0;
  // Settles V bit by bit from lg_v down to 0, keeping a bit when the region stays empty. If 5 is
  // the largest such V and lg_v is 3, the trials are 8, 4, 6 and 5, and v_max ends at 5. This
  // relies on non-negative weights, for which a region that is empty at V is also empty at smaller
  // V. A negative lg_v skips the loop.
  for (std::int64_t n = lg_v; n >= 0; --n) {
    // Checked before the shift, since moving a 64-bit one by 63 or more places does not give a
    // usable positive V.
    if (n >= 63) flow.out_of_range("V");
    std::int64_t v;
    if (__builtin_add_overflow(std::int64_t(1) << n, v_max, &v) || v > flow.limit()) flow.out_of_range("V");
    out.put("LG-V=" + std::to_string(n) + ", V-MAX=" + std::to_string(v_max) + ", V=" + std::to_string(v) + "\n");
    out.put(counters_line(flow.run(v)));
    if (flow.region_empty()) v_max = v;
  }
  out.put("V-MAX=" + std::to_string(v_max) + "\n");
  // Guards the addition in the next run.
  if (v_max >= flow.limit()) flow.out_of_range("V");
  out.put(counters_line(flow.run(v_max + 1)));
  // An empty region here means that the search range was too small: with lg_v of 1 the trials
  // reach 3, and if 5 still gives an empty region, so does the final V of 4.
  if (flow.region_empty()) flow.internal_error();
  return flow.region();
}

// Copies the native matrices into a RatioGrid and runs the shared search in its 32-bit form. The
// returned matrix is newly made and belongs to the caller, which releases it with
// free_c_int_matrix.
std::int32_t** ratio_region(int rows, int cols, std::int32_t** mask, std::int32_t** c_right, std::int32_t** c_down,
                            std::int32_t** weights, int lg_v) {
  RatioGrid grid;
  grid.rows = rows;
  grid.cols = cols;
  CellMask m(grid.cells(), 0);
  grid.weights.resize(grid.cells());
  // Horizontal edges number one fewer than the columns in each row, so this array is packed with a
  // row stride of cols - 1. The max keeps a zero dimension from wrapping round when converted to
  // an unsigned size.
  grid.c_right.resize(std::size_t(rows) * std::size_t(std::max(cols - 1, 0)));
  grid.c_down.resize(std::size_t(std::max(rows - 1, 0)) * std::size_t(cols));
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      std::size_t k = std::size_t(i) * std::size_t(cols) + std::size_t(j);
      m[k] = mask[i][j] != 0;
      grid.weights[k] = weights[i][j];
      if (j < cols - 1) grid.c_right[std::size_t(i) * std::size_t(cols - 1) + std::size_t(j)] = c_right[i][j];
      if (i < rows - 1) grid.c_down[k] = c_down[i][j];
    }
  CellMask region = ratio_region(grid, m, lg_v, RatioRegionForm::Native, caldrakit::standard_output());
  std::int32_t** marked = caldrakit::make_c_int_matrix(rows, cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) marked[i][j] = region[std::size_t(i) * std::size_t(cols) + std::size_t(j)];
  return marked;
}

// ---------------------------------------------------------------------------
// The value edge.

namespace {

// Checks the outer vector, and row_of checks the rows, so a ragged or wrongly sized matrix is
// reported with its name instead of being read out of bounds.
const std::vector<caldrakit::Value>& rows_of(const Value& m, std::size_t rows, std::string_view op,
                                             const char* what) {
  if (!caldrakit::vector_p(m) || caldrakit::vector_length(m) != rows)
    caldrakit::runtime_error(op, "Argument is not a matrix of ~s rows (~a): ~s", Value(std::int64_t(rows)),
                             Value(what), m);
  return caldrakit::vector_elements(m);
}

const std::vector<caldrakit::Value>& row_of(const Value& row, std::size_t cols, std::string_view op,
                                            const char* what) {
  if (!caldrakit::vector_p(row) || caldrakit::vector_length(row) != cols)
    caldrakit::runtime_error(op, "Argument is not a matrix row of ~s columns (~a): ~s", Value(std::int64_t(cols)),
                             Value(what), row);
  return caldrakit::vector_elements(row);
}

std::int64_t count_of(const Value& x, std::string_view op) {
  if (x.is_fixnum() && x.fixnum_value() >= 0) return x.fixnum_value();
  if (caldrakit::flonum_p(x)) {
    double d = caldrakit::flonum_value(x);
    // Accepts floats that hold whole numbers, so 3.0 becomes 3 and 3.5 is refused. The bound is
    // 2^63, the first value that does not fit the result; NaN fails the comparisons.
    if (d >= 0.0 && d < 9223372036854775808.0 && std::floor(d) == d) return std::int64_t(d);
  }
  caldrakit::runtime_error(op, "Argument is not a non-negative INTEGER: ~s", x);
}

void read_matrix(const Value& m, std::size_t rows, std::size_t cols, std::vector<std::int64_t>& out,
                 std::string_view op, const char* what) {
  out.clear();
  out.reserve(rows * cols);
  for (const Value& row : rows_of(m, rows, op, what))
    for (const Value& x : row_of(row, cols, op, what)) out.push_back(count_of(x, op));
}

std::int64_t integer_argument(const Value& x, std::string_view op) {
  if (!x.is_fixnum()) caldrakit::runtime_error(op, "Argument is not an INTEGER: ~s", x);
  return x.fixnum_value();
}

}  // namespace

// The weights fix the grid's size, taking the column count from their first row, and the other
// matrices must agree. For 3 × 4 weights, c-right must be 3 × 3 and c-down 2 × 4.
RatioGrid ratio_grid_from_values(const Value& c_right, const Value& c_down, const Value& weights,
                                 std::string_view op) {
  if (!caldrakit::vector_p(weights) || caldrakit::vector_length(weights) == 0 ||
      !caldrakit::vector_p(caldrakit::vector_ref(weights, 0)))
    caldrakit::runtime_error(op, "Argument is not a matrix (weights): ~s", weights);
  RatioGrid g;
  std::size_t rows = caldrakit::vector_length(weights);
  std::size_t cols = caldrakit::vector_length(caldrakit::vector_ref(weights, 0));
  // Rejects an oversized grid before the dimensions are narrowed to int and storage is reserved.
  if (rows * cols >= std::size_t(std::numeric_limits<std::int32_t>::max()))
    caldrakit::runtime_error(op, "Argument is too large a matrix (weights): ~s rows", Value(std::int64_t(rows)));
  g.rows = int(rows);
  g.cols = int(cols);
  read_matrix(weights, rows, cols, g.weights, op, "weights");
  read_matrix(c_right, rows, cols == 0 ? 0 : cols - 1, g.c_right, op, "c-right");
  read_matrix(c_down, rows == 0 ? 0 : rows - 1, cols, g.c_down, op, "c-down");
  return g;
}

CellMask cell_mask_from_value(const Value& mask, int rows, int cols, std::string_view op) {
  CellMask m;
  m.reserve(std::size_t(rows) * std::size_t(cols));
  // Entries count by truthiness, so a mask element need not be a boolean.
  for (const Value& row : rows_of(mask, std::size_t(rows), op, "mask"))
    for (const Value& x : row_of(row, std::size_t(cols), op, "mask")) m.push_back(x.truthy() ? 1 : 0);
  return m;
}

// Unpacks the row-major mask into a vector of row vectors holding booleans, the same shape that
// cell_mask_from_value reads.
Value cell_mask_to_value(const CellMask& mask, int rows, int cols) {
  std::vector<Value> out;
  out.reserve(std::size_t(rows));
  for (int i = 0; i < rows; ++i) {
    std::vector<Value> row;
    row.reserve(std::size_t(cols));
    for (int j = 0; j < cols; ++j)
      row.push_back(Value::boolean(mask[std::size_t(i) * std::size_t(cols) + std::size_t(j)] != 0));
    out.push_back(caldrakit::make_vector(std::move(row)));
  }
  return caldrakit::make_vector(std::move(out));
}

Value cell_masks_to_value(const std::vector<CellMask>& masks, int rows, int cols) {
  std::vector<Value> out;
  for (const CellMask& m : masks) out.push_back(cell_mask_to_value(m, rows, cols));
  return caldrakit::list_from(out);
}

Value ratio_region(const Value& mask, const Value& c_right, const Value& c_down, const Value& weights,
                   const Value& lg_v) {
  RatioGrid g = ratio_grid_from_values(c_right, c_down, weights, "RATIO-REGION");
  CellMask m = cell_mask_from_value(mask, g.rows, g.cols, "RATIO-REGION");
  std::int64_t n = integer_argument(lg_v, "RATIO-REGION");
  return cell_mask_to_value(ratio_region(g, m, n, RatioRegionForm::Library), g.rows, g.cols);
}

// Runs the same search through native int matrices. The Values are validated first, because the
// converted matrices carry no dimensions that the native code could check.
Value c_ratio_region(const Value& mask, const Value& c_right, const Value& c_down, const Value& weights,
                     const Value& lg_v) {
  RatioGrid g = ratio_grid_from_values(c_right, c_down, weights, "C-RATIO-REGION");
  // Called for its checks; the resulting mask is dropped because the bridge converts the Value
  // itself.
  cell_mask_from_value(mask, g.rows, g.cols, "C-RATIO-REGION");
  std::int64_t n = integer_argument(lg_v, "C-RATIO-REGION");
  // The bridge keeps only the low 32 bits of what it converts.
  constexpr std::int64_t native_max = std::numeric_limits<std::int32_t>::max();
  for (const auto* m : {&g.c_right, &g.c_down, &g.weights})
    for (std::int64_t x : *m)
      if (x > native_max) native_panic("ratio_region: a capacity or weight exceeds the 32-bit integer range");
  int rows = g.rows, cols = g.cols;
  std::int32_t** nm = caldrakit::boolean_matrix_to_c_int_matrix(mask);
  std::int32_t** nr = caldrakit::matrix_to_c_int_matrix(c_right);
  // A grid of one row has no c-down rows: the bridge would look for a row 0.
  std::int32_t** nd = rows > 1 ? caldrakit::matrix_to_c_int_matrix(c_down) : caldrakit::make_c_int_matrix(0, cols);
  std::int32_t** nw = caldrakit::matrix_to_c_int_matrix(weights);
  // Clamping keeps a large n from changing meaning when narrowed to int: 2^32 would become 0,
  // whereas 1000 still fails the range test. Negative values all skip the loop, so -1 can stand
  // for them.
  std::int32_t** result = ratio_region(rows, cols, nm, nr, nd, nw, int(std::clamp<std::int64_t>(n, -1, 1000)));
  Value region = caldrakit::c_int_matrix_to_boolean_matrix(result, rows, cols);
  caldrakit::free_c_int_matrix(nm, rows);
  caldrakit::free_c_int_matrix(nr, rows);
  // The row count matches how this matrix was made, one fewer than the grid, and zero for a single
  // row.
  caldrakit::free_c_int_matrix(nd, rows - 1);
  caldrakit::free_c_int_matrix(nw, rows);
  caldrakit::free_c_int_matrix(result, rows);
  return region;
}

// A negative first argument means unlimited, as in discharge(): (-1, 7) gives 7 and (5, 7) gives
// 5.
Value positive_min(const Value& a, const Value& b) {
  if (caldrakit::num_lt(a, Value(0))) return b;
  return caldrakit::min_number(a, b);
}

// Taking from an unlimited amount leaves it unlimited, so (-1, 7) stays -1 while (9, 7) gives 2.
// positive_plus keeps the marker in the same way when adding.
Value positive_(const Value& a, const Value& b) {
  if (caldrakit::num_lt(a, Value(0))) return a;
  return caldrakit::sub(a, b);
}

Value positive_plus(const Value& a, const Value& b) {
  if (caldrakit::num_lt(a, Value(0))) return a;
  return caldrakit::add(a, b);
}

}  // namespace marlib
