/*
 * Checks a search for the region that a minimum cut separates from a grid of weighted cells, in
 * its library and native forms. The search raises V-MAX bit by bit while the cut at a trial V
 * leaves no region, then runs once more at V-MAX + 1 and takes that region. The first tests use
 * grids small enough to work out by hand, through the whole search or one PreflowPush run, and
 * compare printed lines, flow and region. The later ones give random grids to Boost's maximum flow
 * and compare against it. A failing search ends the process, so failures are tested in a child by
 * EXPECT_EXIT, exit status included.
 */
#include "regions/ratio_region.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>
#include <random>

#include "images/native_array.h"
#include "regions/test/boost_flow.h"
#include "regions/test/grids.h"

namespace {

using namespace regions_test;
using marlib::FlowCounters;
using marlib::PreflowPush;
using marlib::RatioRegionForm;

// The lines go to a string stream instead of standard output, so the texts of two forms can be
// compared directly. The region is copied out only when the caller passes a pointer. A search that
// fails ends the process inside the call, so such searches are called within EXPECT_EXIT.
std::string search_text(const RatioGrid& g, const CellMask& mask, std::int64_t lg_v, RatioRegionForm form,
                        CellMask* region = nullptr) {
  caldrakit::StringOStream out;
  CellMask r = marlib::ratio_region(g, mask, lg_v, form, out);
  if (region) *region = r;
  return out.str();
}

// Zero takes the plural just as 2 and 12 do. The flag at the end of FlowCounters adds ", e.t."
// before the newline.
TEST(CountersLine, SuffixOnlyForCountsOtherThanOne) {
  struct Case {
    FlowCounters c;
    const char* text;
  } cases[] = {
      {{0, 0, 1, 0, 0, true}, "0 pushes, 0 lifts, 1 relabel, 0 waves, flow=0, e.t.\n"},
      {{1, 1, 1, 1, 5, false}, "1 push, 1 lift, 1 relabel, 1 wave, flow=5\n"},
      {{2, 12, 3, 11, 68, false}, "2 pushes, 12 lifts, 3 relabels, 11 waves, flow=68\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(marlib::counters_line(c.c), c.text);
}

// The 3 × 3 grid of unit capacities and weights: only the centre is not a
// source, and the flow at V is 8V + min(V, 4).
TEST(RatioRegion, ThreeByThreeSearchLinesAndCentre) {
  Value mask = rd("#(#(#T #T #T) #(#T #T #T) #(#T #T #T))");
  Value right = rd("#(#(1 1) #(1 1) #(1 1))"), down = rd("#(#(1 1 1) #(1 1 1))");
  Value weights = rd("#(#(1 1 1) #(1 1 1) #(1 1 1))");
  Value lib_result, native_result;
  std::string lib = stdout_of([&] { lib_result = marlib::ratio_region(mask, right, down, weights, Value(3)); });
  std::string native =
      stdout_of([&] { native_result = marlib::c_ratio_region(mask, right, down, weights, Value(3)); });
  EXPECT_EQ(lib, native);
  EXPECT_EQ(w(lib_result), "#(#(#F #F #F) #(#F #T #F) #(#F #F #F))");
  EXPECT_EQ(w(native_result), w(lib_result));

  std::vector<std::string> lines = lines_of(lib);
  // The first trial is 0 + 8. There the centre is cut out (8 > 4), so V-MAX stays 0; at 4 it is
  // not (4 = 4), so V-MAX becomes 4; at 4 + 2 and 4 + 1 it is cut out again. The final run is
  // therefore at 5.
  const char* search[] = {"LG-V=3, V-MAX=0, V=8", "LG-V=2, V-MAX=0, V=4", "LG-V=1, V-MAX=4, V=6",
                          "LG-V=0, V-MAX=4, V=5", "V-MAX=4"};
  // By 8V + min(V, 4): 64 + 4, 32 + 4, 48 + 4 and 40 + 4. The last 44 is the final run, which
  // repeats V = 5.
  const std::int64_t flows[] = {68, 36, 52, 44, 44};
  // Five runs print two lines each. The check is fatal because the loop below indexes up to
  // lines[9].
  ASSERT_EQ(lines.size(), 10u) << lib;
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(lines[std::size_t(2 * k)], search[k]);
    EXPECT_TRUE(counters_line_with_flow(lines[std::size_t(2 * k + 1)], flows[k])) << lines[std::size_t(2 * k + 1)];
  }
}

// Standard output is sent to standard error inside these death tests, so
// that the lines printed before each form's own failure are checked too.
TEST(RatioRegion, ZeroWeightsEndEveryRunAtOnceAndFail) {
  Value mask = rd("#(#(#T #T #T) #(#T #T #T) #(#T #T #T))");
  Value right = rd("#(#(1 1) #(1 1) #(1 1))"), down = rd("#(#(1 1 1) #(1 1 1))");
  // With zero weights V × weight is 0 at any V, so each run has flow 0 and an empty region. V = 1
  // raises V-MAX to 1, the final run at 2 is empty as well, and the search fails: with status 255
  // in the library form, 1 in the native one.
  Value weights = rd("#(#(0 0 0) #(0 0 0) #(0 0 0))");
  std::string lines = exact_text(
      "LG-V=0, V-MAX=0, V=1\n"
      "0 pushes, 0 lifts, 1 relabel, 0 waves, flow=0, e.t.\n"
      "V-MAX=1\n"
      "0 pushes, 0 lifts, 1 relabel, 0 waves, flow=0, e.t.\n");
  lines.pop_back();  // the failure follows
  EXPECT_EXIT(
      {
        dup2(2, 1);
        marlib::ratio_region(mask, right, down, weights, Value(0));
      },
      testing::ExitedWithCode(255), lines + ".*: This shouldn't happen\n$");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        marlib::c_ratio_region(mask, right, down, weights, Value(0));
      },
      testing::ExitedWithCode(1), lines + "panic: fuck up\n$");
}

TEST(RatioRegion, SearchLinesForNegativeAndZeroLgV) {
  RatioGrid g = uniform_grid(3, 3, 1, 3);
  // V = 1 leaves the centre out (3 < 4), so V-MAX becomes 1 and the final
  // run is at 2 (6 > 4); a negative lg-v runs only once, at 1, and fails.
  std::string zero = search_text(g, full_mask(g), 0, RatioRegionForm::Library);
  std::vector<std::string> lines = lines_of(zero);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "LG-V=0, V-MAX=0, V=1");
  // Each of the eight border cells gives 3V and the centre min(3V, 4): 24 + 3 = 27 at V = 1, and
  // 48 + 4 = 52 in the final run at V = 2.
  EXPECT_TRUE(counters_line_with_flow(lines[1], 27));
  EXPECT_EQ(lines[2], "V-MAX=1");
  EXPECT_TRUE(counters_line_with_flow(lines[3], 52));
  // The search's own lines stay in the child's string stream, so the panic must be the whole of
  // standard error.
  EXPECT_EXIT(search_text(g, full_mask(g), -3, RatioRegionForm::Native), testing::ExitedWithCode(1),
              exact_text("panic: fuck up\n"));

  // Weight 5 already outweighs the centre's four edges at V = 1 (5 > 4), so a negative lg-v
  // succeeds here: no LG-V line is printed, V-MAX stays 0 and the single run has flow 40 + 4 = 44.
  RatioGrid heavy = uniform_grid(3, 3, 1, 5);
  CellMask region;
  std::string text = search_text(heavy, full_mask(heavy), -1, RatioRegionForm::Library, &region);
  lines = lines_of(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "V-MAX=0");
  EXPECT_TRUE(counters_line_with_flow(lines[1], 44));
  EXPECT_EQ(region, CellMask({0, 0, 0, 0, 1, 0, 0, 0, 0}));
}

// At equality (V × weight = the centre's four edges) the centre is still
// left out: the smallest of the minimum cuts.
TEST(RatioRegion, CentreJoinsOnlyAboveItsBoundary) {
  // Edges of 2 give the centre a boundary of 8. The flows are 56 + 7 = 63, 64 + 8 = 72 and 72 + 8
  // = 80, and only at V = 9 does the region hold the centre.
  RatioGrid g = uniform_grid(3, 3, 2, 1);
  for (std::int64_t v : {7, 8, 9}) {
    PreflowPush flow(g, full_mask(g), RatioRegionForm::Native);
    FlowCounters c = flow.run(v);
    EXPECT_EQ(c.flow, 8 * v + std::min<std::int64_t>(v, 8));
    EXPECT_EQ(flow.region_empty(), v <= 8) << v;
  }
}

TEST(RatioRegion, GridsOfOneRowOrColumnHaveNoRegion) {
  // In a single row or column each cell lies on the border and is a source, so no cell is left to
  // form a region. The flow is V for each cell: 24 for 1 × 6 and 20 for 5 × 1.
  for (auto [rows, cols] : {std::pair{1, 6}, std::pair{5, 1}}) {
    RatioGrid g = uniform_grid(rows, cols, 1, 1);
    caldrakit::StringOStream out;
    PreflowPush flow(g, full_mask(g), RatioRegionForm::Library);
    FlowCounters c = flow.run(4);
    EXPECT_EQ(c.flow, 4 * rows * cols);
    EXPECT_TRUE(flow.region_empty());
    EXPECT_EXIT(search_text(g, full_mask(g), 2, RatioRegionForm::Native), testing::ExitedWithCode(1),
                exact_text("panic: fuck up\n"));
  }
}

// The native form's values live in 32 bits: a V × weight beyond is a panic,
// not a wrapped capacity; the library form carries on in 64 bits.
TEST(RatioRegion, RangeOfEachForm) {
  // lg-v 11 makes the first trial 2^11, and 2^11 × 2^20 = 2^31 is one more than a signed 32-bit
  // integer holds.
  RatioGrid g = uniform_grid(3, 3, 1, 1 << 20);
  EXPECT_EXIT(search_text(g, full_mask(g), 11, RatioRegionForm::Native), testing::ExitedWithCode(1),
              exact_text("panic: ratio_region: V × weight exceeds the 32-bit integer range\n"));
  // Here V × weight is 2^32, which the library form accepts. Eight border cells give that much
  // each, while the centre is held to its four unit edges, hence the + 4.
  PreflowPush wide(g, full_mask(g), RatioRegionForm::Library);
  FlowCounters c = wide.run(std::int64_t(1) << 12);
  EXPECT_EQ(c.flow, 8 * (std::int64_t(1) << 32) + 4);

  // The flow total of the native form: nine cells of 2^28 each.
  RatioGrid big = uniform_grid(3, 3, 0, 1 << 28);
  // Each V × weight of 2^28 fits by itself, but the eight border cells together already reach
  // 2^31, so the total needs a check of its own.
  PreflowPush native(big, full_mask(big), RatioRegionForm::Native);
  EXPECT_EXIT(native.run(1), testing::ExitedWithCode(1),
              exact_text("panic: ratio_region: the flow exceeds the 32-bit integer range\n"));
  // V alone can be out of range before it is multiplied: 2^31 for the native form and 2^63 for the
  // library form.
  EXPECT_EXIT(search_text(uniform_grid(3, 3, 1, 1), full_mask(g), 31, RatioRegionForm::Native),
              testing::ExitedWithCode(1), exact_text("panic: ratio_region: V exceeds the 32-bit integer range\n"));
  EXPECT_EXIT(search_text(uniform_grid(3, 3, 1, 1), full_mask(g), 63, RatioRegionForm::Library),
              testing::ExitedWithCode(255), ": RATIO-REGION: V exceeds the 64-bit integer range\n$");
  // 2^50 × 2^20 = 2^70, beyond 64 bits, although both factors fit.
  EXPECT_EXIT(wide.run(std::int64_t(1) << 50), testing::ExitedWithCode(255),
              ": RATIO-REGION: V × weight exceeds the 64-bit integer range\n$");
}

// c-ratio-region refuses what the native int matrices cannot hold instead
// of letting the bridge keep its low 32 bits.
TEST(RatioRegion, NativeEntryRefusesValuesBeyondTheNativeInt) {
  Value mask = rd("#(#(#T #T #T) #(#T #T #T) #(#T #T #T))");
  Value right = rd("#(#(1 1) #(1 1) #(1 1))"), down = rd("#(#(1 1 1) #(1 1 1))");
  // 4294967297 is 2^32 + 1, whose low 32 bits are 1: cut down to an int it would look like an
  // ordinary weight and give a wrong region without notice.
  Value weights = rd("#(#(1 1 1) #(1 4294967297. 1) #(1 1 1))");
  EXPECT_EXIT(marlib::c_ratio_region(mask, right, down, weights, Value(0)), testing::ExitedWithCode(1),
              exact_text("panic: ratio_region: a capacity or weight exceeds the 32-bit integer range\n"));
  EXPECT_EXIT(marlib::ratio_region(mask, right, down, rd("#(#(1 1 1) #(1 2.5 1) #(1 1 1))"), Value(0)),
              testing::ExitedWithCode(1), "Argument is not a non-negative INTEGER: 2\\.5");
  EXPECT_EXIT(marlib::ratio_region(mask, rd("#(#(1 1) #(1 -1) #(1 1))"), down, weights, Value(0)),
              testing::ExitedWithCode(1), "Argument is not a non-negative INTEGER: -1");
  EXPECT_EXIT(marlib::ratio_region(mask, rd("#(#(1 1) #(1 1))"), down, weights, Value(0)),
              testing::ExitedWithCode(1), "Argument is not a matrix of 3 rows \\(c-right\\)");
}

TEST(RatioRegion, NativeRoutineHandsBackItsResultMatrix) {
  RatioGrid g = uniform_grid(4, 5, 1, 3);
  // The capacity matrices are smaller than the grid: right has one column fewer and down one row
  // fewer, hence the two guards in the loop that fills them.
  std::int32_t** mask = caldrakit::make_c_int_matrix(4, 5);
  std::int32_t** right = caldrakit::make_c_int_matrix(4, 4);
  std::int32_t** down = caldrakit::make_c_int_matrix(3, 5);
  std::int32_t** weights = caldrakit::make_c_int_matrix(4, 5);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 5; ++j) {
      mask[i][j] = 7;  // any nonzero value is in the mask
      weights[i][j] = 3;
      if (j < 4) right[i][j] = 1;
      if (i < 3) down[i][j] = 1;
    }
  std::int32_t** result = nullptr;
  // The routine that takes C matrices prints to standard output, so its text is captured and must
  // equal the library form's text for the same grid.
  std::string text = stdout_of([&] { result = marlib::ratio_region(4, 5, mask, right, down, weights, 3); });
  EXPECT_EQ(text, search_text(g, full_mask(g), 3, RatioRegionForm::Library));
  CellMask expected;
  search_text(g, full_mask(g), 3, RatioRegionForm::Library, &expected);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 5; ++j) EXPECT_EQ(result[i][j], expected[std::size_t(i * 5 + j)]) << i << "," << j;
  // The result matrix belongs to the caller and is freed with the inputs. The row count must be
  // the one used at allocation, so down is freed apart with 3.
  for (auto* m : {mask, right, weights, result}) caldrakit::free_c_int_matrix(m, 4);
  caldrakit::free_c_int_matrix(down, 3);
}

TEST(RatioRegion, PositiveHelpersKeepUnlimitedExcess) {
  // A first operand of -1 means unlimited: the minimum is then the other operand, and adding or
  // subtracting 5 leaves -1. Other values follow plain arithmetic, such as 7 - 5 = 2.
  struct Case {
    const char* op;
    int a, b, result;
  } cases[] = {{"min", -1, 5, 5}, {"min", 3, 5, 3}, {"min", 7, 5, 5}, {"-", -1, 5, -1},
               {"-", 7, 5, 2},    {"+", -1, 5, -1}, {"+", 7, 5, 12}};
  for (const Case& c : cases) {
    Value a(c.a), b(c.b);
    Value r = std::string(c.op) == "min" ? marlib::positive_min(a, b)
              : std::string(c.op) == "-" ? marlib::positive_(a, b)
                                         : marlib::positive_plus(a, b);
    EXPECT_EQ(w(r), std::to_string(c.result)) << c.op << " " << c.a << " " << c.b;
  }
}

// ---------------------------------------------------------------------------
// Boost's maximum flow as the judge.

void expect_agrees_with_boost(const RatioGrid& g, const CellMask& mask, std::int64_t v, RatioRegionForm form) {
  // One run at a single V, without the search, so a disagreement with Boost points at the flow
  // engine itself.
  PreflowPush ours(g, mask, form);
  FlowCounters c = ours.run(v);
  GridNetwork net(g, mask);
  net.set_v(v);
  long flow = net.max_flow();
  // A fatal check leaves only this helper, so callers that loop must ask HasFatalFailure
  // themselves. Comparing regions has no meaning once the flows differ.
  ASSERT_EQ(c.flow, flow) << g.rows << "x" << g.cols << " V=" << v;
  EXPECT_EQ(ours.region(), net.sink_side()) << g.rows << "x" << g.cols << " V=" << v;
  // The flow pushed out of the cells is conserved: every push into the sink
  // left some cell, and no excess was lost.
  std::int64_t into_sink = 0;
  for (int i = 0; i < g.rows; ++i)
    for (int j = 0; j < g.cols; ++j) into_sink += ours.flow_out(i, j);
  EXPECT_EQ(into_sink, c.flow);
}

TEST(RatioRegionBoost, RandomGridsFlowsAndRegions) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> size(2, 13), v(0, 40);
  std::uniform_real_distribution<double> keep(0.5, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    // The trial number varies the last two arguments, the mask and the form on different periods,
    // so that many combinations come up. Sizes start at 2, and the fixed seed makes a failure
    // repeatable.
    RatioGrid g = random_grid(rng, size(rng), size(rng), trial % 3 == 0 ? 3 : 25, trial % 4 == 0 ? 1 : 6);
    CellMask mask = trial % 5 == 0 ? full_mask(g) : random_mask(rng, g, keep(rng));
    expect_agrees_with_boost(g, mask, v(rng), trial % 2 ? RatioRegionForm::Native : RatioRegionForm::Library);
    if (HasFatalFailure()) return;
  }
}

// Larger grids make many waves and relabellings between the global ones.
TEST(RatioRegionBoost, LargerGridsAndWideValues) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 12; ++trial) {
    // Sizes run from 30 × 40 to 63 × 29, and V from 1 to 408.
    RatioGrid g = random_grid(rng, 30 + trial * 3, 40 - trial, 1000, 50);
    CellMask mask = random_mask(rng, g, 0.9);
    expect_agrees_with_boost(g, mask, 1 + trial * 37, RatioRegionForm::Native);
  }
  // Capacities beyond 32 bits in the library form.
  RatioGrid g = random_grid(rng, 20, 20, 1000, 10);
  // V grows to 2^27 along with the capacities, so that neither side of the cut becomes negligible
  // beside the other.
  for (auto& c : g.c_right) c *= std::int64_t(1) << 28;
  for (auto& c : g.c_down) c *= std::int64_t(1) << 28;
  expect_agrees_with_boost(g, full_mask(g), std::int64_t(1) << 27, RatioRegionForm::Library);
}

// The whole search against Boost: V-MAX found bit by bit with Boost's sink
// sides decides the result.
TEST(RatioRegionBoost, SearchResultMatchesBoostsCuts) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> size(4, 10);
  int checked = 0;
  for (int trial = 0; trial < 60; ++trial) {
    RatioGrid g = random_grid(rng, size(rng), size(rng), 12, 4);
    CellMask mask = trial % 2 ? full_mask(g) : random_mask(rng, g, 0.85);
    GridNetwork net(g, mask);
    // Leaves the network solved at the V it was last given. The reading of the expected region
    // below depends on this.
    auto empty_at = [&](std::int64_t v) {
      net.set_v(v);
      net.max_flow();
      CellMask side = net.sink_side();
      return std::find(side.begin(), side.end(), 1) == side.end();
    };
    const std::int64_t lg_v = 5;
    std::int64_t v_max = 0;
    // If regions were empty up to V = 5, the trials 32, 16 and 8 would fail, 4 would be kept, 6
    // would fail and 5 would be kept, giving V-MAX 5. This works because a region, once it
    // appears, does not vanish at a larger V.
    for (std::int64_t n = lg_v; n >= 0; --n)
      if (empty_at((std::int64_t(1) << n) + v_max)) v_max += std::int64_t(1) << n;
    if (empty_at(v_max + 1)) continue;  // the search would fail: no region cheap enough
    // The last call to empty_at was at v_max + 1, so this is the sink side of the search's final
    // run.
    CellMask expected = net.sink_side();
    CellMask lib, native;
    std::string a = search_text(g, mask, lg_v, RatioRegionForm::Library, &lib);
    std::string b = search_text(g, mask, lg_v, RatioRegionForm::Native, &native);
    EXPECT_EQ(a, b);
    EXPECT_EQ(lib, expected);
    EXPECT_EQ(native, expected);
    EXPECT_NE(a.find("V-MAX=" + std::to_string(v_max) + "\n"), std::string::npos) << a;
    ++checked;
  }
  // Skipped trials check nothing; this makes sure that more than 20 of the 60 were really
  // compared.
  EXPECT_GT(checked, 20);
}

}  // namespace
