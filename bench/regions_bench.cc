// Ratio regions: one ratio-region search and the recursive search on
// synthetic 64x64, 160x120 and 320x240 colour images, side by side with
// Boost's push-relabel maximum flow on the same networks in the same run.
//
// Each iteration runs the search twice: once with our engine and once with
// a copy of the same search whose every maximum flow is Boost's (the cut it
// reads is the same, the cells that still reach the sink, so both visit the
// same masks and the same V).  The reported time is ours; the counters give
// both times per maximum flow and their ratio (ours / Boost's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/printer.h"
#include "regions/capacities.h"
#include "regions/ratio_region.h"
#include "regions/segmentation.h"
#include "regions/test/boost_flow.h"

namespace {

using Clock = std::chrono::steady_clock;
using marlib::CellMask;
using marlib::RatioGrid;

struct NullStream : caldrakit::OStream {
  void put_raw(char) override {}
};

// Coloured discs and rectangles on a shaded background with a little noise.
caldrakit::Ppm test_image(int width, int height) {
  using caldrakit::Plane;
  Plane r(height, width), g(height, width), b(height, width);
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> noise(-6, 6);
  struct Disc {
    double x, y, radius;
    int r, g, b;
  };
  const Disc discs[] = {{0.3, 0.35, 0.18, 200, 40, 40}, {0.7, 0.6, 0.22, 40, 180, 60}, {0.5, 0.8, 0.1, 50, 60, 210}};
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double u = double(x) / width, v = double(y) / height;
      int cr = 120 + int(40 * u), cg = 110 + int(30 * v), cb = 100;
      if (u > 0.1 && u < 0.25 && v > 0.6 && v < 0.9) cr = 230, cg = 210, cb = 40;
      for (const Disc& d : discs)
        if (std::hypot(u - d.x, (v - d.y) * height / width) < d.radius) cr = d.r, cg = d.g, cb = d.b;
      r.set_integer(y, x, clamp(cr + noise(rng)));
      g.set_integer(y, x, clamp(cg + noise(rng)));
      b.set_integer(y, x, clamp(cb + noise(rng)));
    }
  return caldrakit::Ppm{true, 255, r, g, b};
}

RatioGrid grid_of(int width, int height) {
  caldrakit::Ppm img = test_image(width, height);
  marlib::IntMatrix weights{height, width, std::vector<std::int64_t>(std::size_t(width) * std::size_t(height), 1)};
  caldrakit::Num e(2);
  return marlib::make_ratio_grid(marlib::c_right(img, marlib::Metric::D, e), marlib::c_down(img, marlib::Metric::D, e),
                                 weights);
}

constexpr std::int64_t kLgV = 14;

// The search of the ratio region with Boost's maximum flow deciding each
// cut; counts the flows and the time spent in them.
struct BoostSearch {
  std::int64_t flows = 0;
  double flow_seconds = 0;

  CellMask cut(const RatioGrid& g, const CellMask& mask) {
    regions_test::GridNetwork net(g, mask);
    auto empty_at = [&](std::int64_t v, CellMask& side) {
      net.set_v(v);
      auto t0 = Clock::now();
      benchmark::DoNotOptimize(net.max_flow());
      flow_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      ++flows;
      side = net.sink_side();
      for (std::uint8_t c : side)
        if (c) return false;
      return true;
    };
    CellMask side;
    std::int64_t v_max = 0;
    for (std::int64_t n = kLgV; n >= 0; --n)
      if (empty_at((std::int64_t(1) << n) + v_max, side)) v_max += std::int64_t(1) << n;
    empty_at(v_max + 1, side);
    return side;
  }

};

// Our maximum-flow runs timed one by one, for the per-flow figure.
struct OurSearch {
  std::int64_t flows = 0;
  double flow_seconds = 0;
  CellMask cut(const RatioGrid& g, const CellMask& mask) {
    marlib::PreflowPush engine(g, mask, marlib::RatioRegionForm::Native);
    auto empty_at = [&](std::int64_t v) {
      auto t0 = Clock::now();
      benchmark::DoNotOptimize(engine.run(v));
      flow_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      ++flows;
      return engine.region_empty();
    };
    std::int64_t v_max = 0;
    for (std::int64_t n = kLgV; n >= 0; --n)
      if (empty_at((std::int64_t(1) << n) + v_max)) v_max += std::int64_t(1) << n;
    empty_at(v_max + 1);
    return engine.region();
  }
};

// The recursion of recursive-ratio-region over either search's cuts.
template <class Search>
void recurse(Search& search, const RatioGrid& g, const CellMask& mask, double f, double gg,
             std::vector<CellMask>& out) {
  const double least = double(g.rows) * double(g.cols) * f;
  for (const CellMask& k : marlib::connected_components(mask, g.rows, g.cols)) {
    std::int64_t size = marlib::pixel_count(k);
    if (double(size) < least) continue;
    CellMask c = search.cut(g, k);
    std::int64_t cut_size = marlib::pixel_count(c);
    if (least < double(cut_size) && double(cut_size) < gg * double(size)) {
      recurse(search, g, c, f, gg, out);
      CellMask rest(k.size());
      for (std::size_t i = 0; i < k.size(); ++i) rest[i] = k[i] && !c[i];
      recurse(search, g, rest, f, gg, out);
    } else {
      out.push_back(k);
    }
  }
}

void report(benchmark::State& state, double ours_total, std::int64_t our_flows, double our_flow_seconds,
            const BoostSearch& boost, std::int64_t regions) {
  double per_ours = our_flow_seconds / double(our_flows) * 1e3;
  double per_boost = boost.flow_seconds / double(boost.flows) * 1e3;
  state.counters["flows"] = double(our_flows) / double(state.iterations());
  state.counters["boost_flows"] = double(boost.flows) / double(state.iterations());
  state.counters["ours_ms/flow"] = per_ours;
  state.counters["boost_ms/flow"] = per_boost;
  state.counters["ratio"] = per_ours / per_boost;
  state.counters["ours_ms/search"] = ours_total / double(state.iterations()) * 1e3;
  if (regions >= 0) state.counters["regions"] = double(regions);
}

void BM_RatioRegionSearch(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  RatioGrid g = grid_of(width, height);
  CellMask all(g.cells(), 1);
  NullStream quiet;
  double ours_total = 0;
  OurSearch timed;
  BoostSearch boost;
  for (auto _ : state) {
    auto t0 = Clock::now();
    CellMask region = marlib::ratio_region(g, all, kLgV, marlib::RatioRegionForm::Native, quiet);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    ours_total += seconds;
    benchmark::DoNotOptimize(region);
    CellMask again = timed.cut(g, all);
    CellMask judged = boost.cut(g, all);
    if (again != region || judged != region) state.SkipWithError("the two searches found different regions");
  }
  report(state, ours_total, timed.flows, timed.flow_seconds, boost, -1);
}

void BM_RecursiveRatioRegion(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  RatioGrid g = grid_of(width, height);
  NullStream quiet;
  const caldrakit::Num f(0.02), gg(0.6);
  double ours_total = 0;
  std::int64_t regions = 0;
  OurSearch timed;
  BoostSearch boost;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::vector<CellMask> ours = marlib::recursive_ratio_region(g, kLgV, f, gg, marlib::RatioRegionForm::Native, quiet);
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    ours_total += seconds;
    regions = std::int64_t(ours.size());
    std::vector<CellMask> again, judged;
    recurse(timed, g, CellMask(g.cells(), 1), f.v, gg.v, again);
    recurse(boost, g, CellMask(g.cells(), 1), f.v, gg.v, judged);
    if (again != ours || judged != ours) state.SkipWithError("the recursions found different regions");
  }
  report(state, ours_total, timed.flows, timed.flow_seconds, boost, regions);
}

}  // namespace

BENCHMARK(BM_RatioRegionSearch)->Args({64, 64})->Args({160, 120})->Args({320, 240})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursiveRatioRegion)->Args({64, 64})->Args({160, 120})->Args({320, 240})->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
