// The model search of one frame for scenes of 2 to 6 objects, under the
// default parameters, -fast and -cheap, with and without the per-frame memo
// of stability verdicts.  Reports the time per frame (the benchmark's own
// time), the stability tests (linear programs) per frame, the verdicts the
// memo answered and the number of models found.
//
// The scenes: a tower (a wide grounded table, then blocks stacked on it,
// each narrower than the one below) and a row (blocks standing side by side
// on the table, one stacked on the first).
#include <benchmark/benchmark.h>

#include <string>

#include "models/frame_scene.h"
#include "models/parameters.h"
#include "models/search.h"

namespace {

using caldrakit::Num;
using marlib::Point;
using marlib::Polygon;
using marlib::PolygonFrame;

Polygon box(int x0, int y0, int x1, int y1) {
  return {Point(Num(x0), Num(y0)), Point(Num(x1), Num(y0)), Point(Num(x1), Num(y1)),
          Point(Num(x0), Num(y1))};
}

// objects = 1 table + (objects - 1) blocks.
PolygonFrame tower(int objects) {
  PolygonFrame f{box(20, 200, 300, 230)};
  int bottom = 200, half = 60;
  for (int k = 1; k < objects; ++k) {
    f.push_back(box(160 - half, bottom - 30, 160 + half, bottom));
    bottom -= 30;
    half -= 8;
  }
  return f;
}

PolygonFrame row(int objects) {
  PolygonFrame f{box(10, 200, 310, 230)};
  for (int k = 1; k < objects; ++k) {
    if (k == objects - 1 && k > 1)
      f.push_back(box(25, 140, 55, 170));  // on the first block
    else
      f.push_back(box(20 + 60 * (k - 1), 170, 60 + 60 * (k - 1), 200));
  }
  return f;
}

enum Mode { kDefault = 0, kFast = 1, kCheap = 2 };

void set_mode(int mode) {
  marlib::fast_p = mode != kDefault;
  marlib::cheap_p = mode == kCheap;
}

void run(benchmark::State& state, const PolygonFrame& frame) {
  int mode = int(state.range(1));
  set_mode(mode);
  marlib::stability_memo_p = state.range(2) != 0;
  marlib::search_statistics = {};
  std::size_t models = 0;
  for (auto _ : state) {
    marlib::ModelList found = marlib::simplified_minimal_polygon_kinematic_models(frame);
    models = found.size();
    benchmark::DoNotOptimize(found);
  }
  double frames = double(state.iterations());
  state.counters["tests/frame"] = double(marlib::search_statistics.stability_tests) / frames;
  state.counters["memo_hits/frame"] = double(marlib::search_statistics.memo_hits) / frames;
  state.counters["models"] = double(models);
  static const char* const names[] = {"default", "fast", "cheap"};
  state.SetLabel(std::string(names[mode]) + (marlib::stability_memo_p ? " memo" : " no-memo"));
  set_mode(kDefault);
  marlib::stability_memo_p = true;
}

void BM_Tower(benchmark::State& state) { run(state, tower(int(state.range(0)))); }
void BM_Row(benchmark::State& state) { run(state, row(int(state.range(0)))); }

void scene_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"objects", "mode", "memo"});
  for (int n = 2; n <= 6; ++n)
    for (int mode : {kDefault, kFast, kCheap})
      for (int memo : {1, 0}) b->Args({n, mode, memo});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Tower)->Apply(scene_args);
BENCHMARK(BM_Row)->Apply(scene_args);

}  // namespace

BENCHMARK_MAIN();
