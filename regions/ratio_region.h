// The ratio-region cut: inside a mask of image cells, the region whose
// boundary capacity is cheapest relative to its weight, found by a binary
// search over an integer V and one push-relabel maximum flow per V.
//
// The network: one node per cell and a sink.  Neighbouring cells are joined
// by the capacities c-right and c-down (the same in both directions); each
// mask cell has an edge to the sink of capacity V × its weight.  There is no
// source node: every cell of the first or last row or column, and every mask
// cell with a neighbour outside the mask, has an unlimited supply (excess
// -1).  Cells outside the mask take no part.
//
// One maximum-flow run keeps its active cells in buckets by label (head
// insertion, a marked flag against duplicates), processes them in waves from
// the highest label down, discharging each cell once a visit (sink, right,
// left, down, up, then a lift), and relabels globally (a breadth-first search
// from the sink) at the start and every 6 waves.  It ends just after a
// global relabelling, so the region read from the labels (mask cells that
// can still reach the sink) is always the smallest of the minimum cuts.
//
// The search: V-MAX = 0; for n = lg-v down to 0, V = 2^n + V-MAX, one run,
// and V-MAX = V when the region comes out empty; then one run at V-MAX + 1,
// whose region is the result.  Every run prints its counters line, every
// search step its "LG-V=..., V-MAX=..., V=..." line.
//
// Two forms, one engine: `ratio-region` over library values and
// `c-ratio-region` over the native routine `ratio_region`.  They print the
// same lines byte for byte and return the same region.  They differ in
// their range and their failures:
//   library form  values in 64 bits; a V, V × weight, excess or flow total
//                 beyond that is the panic "RATIO-REGION: ~a exceeds the
//                 64-bit integer range"; an empty final region (or a failed
//                 consistency check) is fuck-up, "This shouldn't happen";
//   native form   values must fit the native int of the work arrays (32
//                 bits): beyond is the native panic "ratio_region: ... exceeds
//                 the 32-bit integer range"; an empty final region is the
//                 native panic "fuck up".
// Flows and capacities are computed in 64-bit integers in both, so nothing
// overflows silently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/printer.h"
#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// Capacities and weights of a grid of rows × cols cells, row-major.
struct RatioGrid {
  int rows = 0, cols = 0;
  std::vector<std::int64_t> c_right;  // rows × (cols − 1): (i, j) – (i, j+1)
  std::vector<std::int64_t> c_down;   // (rows − 1) × cols: (i, j) – (i+1, j)
  std::vector<std::int64_t> weights;  // rows × cols

  std::int64_t right(int i, int j) const { return c_right[std::size_t(i) * std::size_t(cols - 1) + std::size_t(j)]; }
  std::int64_t down(int i, int j) const { return c_down[std::size_t(i) * std::size_t(cols) + std::size_t(j)]; }
  std::int64_t weight(int i, int j) const { return weights[std::size_t(i) * std::size_t(cols) + std::size_t(j)]; }
  std::size_t cells() const { return std::size_t(rows) * std::size_t(cols); }
};

// A region or a mask: rows × cols cells, row-major, 1 for the cells in it.
using CellMask = std::vector<std::uint8_t>;

enum class RatioRegionForm { Library, Native };

// The counters of one maximum-flow run.
struct FlowCounters {
  std::int64_t pushes = 0, lifts = 0, relabels = 0, waves = 0, flow = 0;
  bool early = false;  // ended at the relabelling check: nothing was active
};

// "~s push~a, ~s lift~a, ~s relabel~a, ~s wave~a, flow=~s" with ", e.t."
// after an early end, and a newline; a count of exactly 1 takes no suffix.
std::string counters_line(const FlowCounters& c);

// The maximum-flow engine over one grid and one mask; `run` may be called
// again at another V, starting afresh each time.  The grid and the mask must
// outlive it.
class PreflowPush {
 public:
  PreflowPush(const RatioGrid& grid, const CellMask& mask, RatioRegionForm form);

  // One maximum-flow run at V ≥ 0 (`preflow_push`).
  FlowCounters run(std::int64_t v);

  // After a run: true when no mask cell has a label below N.
  bool region_empty() const;
  // After a run: the mask cells with a label below N.
  CellMask region() const;
  int label(int i, int j) const { return h_[std::size_t(i) * std::size_t(cols_) + std::size_t(j)]; }
  // After a run: the flow on each edge, for checks of conservation.
  std::int64_t flow_right(int i, int j) const { return fr_[std::size_t(i) * std::size_t(cols_) + std::size_t(j)]; }
  std::int64_t flow_down(int i, int j) const { return fd_[std::size_t(i) * std::size_t(cols_) + std::size_t(j)]; }
  std::int64_t flow_out(int i, int j) const { return fo_[std::size_t(i) * std::size_t(cols_) + std::size_t(j)]; }

  std::int64_t limit() const { return limit_; }
  [[noreturn]] void internal_error() const;
  [[noreturn]] void out_of_range(const char* what) const;

 private:
  void relabel();
  void enqueue(int k);
  int rebuild_buckets();  // the number of active cells enqueued
  void wave();
  void discharge(int k);
  std::int64_t add(std::int64_t a, std::int64_t b, const char* what) const;

  int rows_, cols_, n_, big_n_;
  RatioRegionForm form_;
  std::int64_t limit_;
  FlowCounters c_;
  // Per cell (index i·cols + j).
  std::vector<std::uint8_t> mask_, source_, links_;  // links_: neighbours in the mask, bits R L D U
  std::vector<std::int64_t> cr_, cd_, w_, sink_;      // capacities (0 where no edge), V × weight
  std::vector<std::int64_t> fr_, fd_, fo_, e_;        // flows and excess (-1: unlimited)
  std::vector<std::int32_t> h_, next_, next2_, queue_;
  std::vector<std::uint8_t> marked_;
  std::vector<std::int32_t> head_;  // first cell of each bucket, -1 when empty
  std::int64_t queued_ = 0;         // cells in buckets
  int top_ = 0;                     // no bucket above this one holds a cell
};

// The search, printing its lines on `out`.  The result is the region.
CellMask ratio_region(const RatioGrid& grid, const CellMask& mask, std::int64_t lg_v, RatioRegionForm form,
                      caldrakit::OStream& out = caldrakit::standard_output());

// The native routine: rows × cols int matrices (mask nonzero = true; c-down
// has rows − 1 rows), printing on standard output.  Returns a new rows × cols
// int matrix, 1 in the region and 0 elsewhere, which the caller frees with
// free_c_int_matrix and rows rows.
std::int32_t** ratio_region(int rows, int cols, std::int32_t** mask, std::int32_t** c_right, std::int32_t** c_down,
                            std::int32_t** weights, int lg_v);

// ---------------------------------------------------------------------------
// The value edge.  Rows and columns come from the weights matrix; the other
// matrices must have the shapes above (a run-time error of the operation
// otherwise), capacities and weights must be non-negative integers
// ("Argument is not a non-negative INTEGER: ~s").

RatioGrid ratio_grid_from_values(const Value& c_right, const Value& c_down, const Value& weights,
                                 std::string_view op);
CellMask cell_mask_from_value(const Value& mask, int rows, int cols, std::string_view op);
Value cell_mask_to_value(const CellMask& mask, int rows, int cols);  // a boolean matrix
Value cell_masks_to_value(const std::vector<CellMask>& masks, int rows, int cols);  // a list of them

// `ratio-region` and `c-ratio-region`.  The latter converts its arguments
// into native int matrices, calls `ratio_region` and frees them; an element
// beyond the native int is the native range panic, not a truncated value.
Value ratio_region(const Value& mask, const Value& c_right, const Value& c_down, const Value& weights,
                   const Value& lg_v);
Value c_ratio_region(const Value& mask, const Value& c_right, const Value& c_down, const Value& weights,
                     const Value& lg_v);

// The helpers of unlimited excess: `positive-min` a b is b when a < 0, else
// the smaller; `positive-` a b is a when a < 0, else a − b; `positive+` a b
// is a when a < 0, else a + b.
Value positive_min(const Value& a, const Value& b);
Value positive_(const Value& a, const Value& b);
Value positive_plus(const Value& a, const Value& b);

}  // namespace marlib
