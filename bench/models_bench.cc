// The model search of one frame for scenes of 2 to 6 objects, under the
// default parameters, -fast and -cheap, with and without the per-frame memo
// of stability verdicts, each run by the search ("now") and by the frozen
// reference search it must agree with ("earlier", models/test/reference).  Reports the time per frame (the benchmark's own
// time) and frames per second, the stability tests per frame, the verdicts
// the memo answered, the number of models found, and per frame the
// programs put to lp_solve and those answered by an earlier solve of a program lp_solve stores alike.
//
// The scenes: a tower (a wide grounded table, then blocks stacked on it,
// each narrower than the one below) and a row (blocks standing side by side
// on the table, one stacked on the first), from stability/test/bench_scenes.h.
#include <benchmark/benchmark.h>

#include <string>

#include "models/frame_scene.h"
#include "models/parameters.h"
#include "models/search.h"
#include "models/test/reference/search.h"
#include "stability/frame_stability.h"
#include "stability/lp.h"
#include "stability/lp_solve/heap.h"
#include "stability/lp_solve/quick.h"
#include "stability/test/bench_scenes.h"

namespace {

using marlib::PolygonFrame;

using marlib::test::bench_row;
using marlib::test::bench_tower;

enum Mode { kDefault = 0, kFast = 1, kCheap = 2 };

void set_mode(int mode) {
  marlib::fast_p = mode != kDefault;
  marlib::cheap_p = mode == kCheap;
}

enum Search { kEarlier = 0, kNow = 1 };

void run(benchmark::State& state, const PolygonFrame& frame) {
  int mode = int(state.range(1));
  bool now = state.range(3) == kNow;
  set_mode(mode);
  bool memo = state.range(2) != 0;
  marlib::StabilityOptions options;
  options.memo = memo;
  options.switches = marlib::current_switches();  // the mode's, for the search now
  marlib::reference::stability_memo_p = memo;
  marlib::search_statistics = {};
  marlib::reference::search_statistics = {};
  std::size_t models = 0;
  long solved = marlib::lp_solve_calls(),
       alike = marlib::lp_solve_stored_alike_answers();
  for (auto _ : state) {
    // Each search is the frame's first: what lp_solve answered for the
    // frame before is not carried to it (a movie's frames are new ones;
    // movie_models_bench measures what is carried from frame to frame).
    state.PauseTiming();
    marlib::forget_carried_verdicts();
    state.ResumeTiming();
    marlib::ModelList found = now ? marlib::simplified_minimal_polygon_kinematic_models(frame, options)
                                  : marlib::reference::simplified_minimal_polygon_kinematic_models(frame);
    models = found.size();
    benchmark::DoNotOptimize(found);
  }
  double frames = double(state.iterations());
  const auto& tests = now ? marlib::search_statistics.stability_tests : marlib::reference::search_statistics.stability_tests;
  const auto& hits = now ? marlib::search_statistics.memo_hits : marlib::reference::search_statistics.memo_hits;
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["tests/frame"] = double(tests) / frames;
  state.counters["memo_hits/frame"] = double(hits) / frames;
  state.counters["models"] = double(models);
  state.counters["lp_solve/frame"] = double(marlib::lp_solve_calls() - solved) / frames;
  state.counters["stored_alike/frame"] = double(marlib::lp_solve_stored_alike_answers() - alike) / frames;
  static const char* const names[] = {"default", "fast", "cheap"};
  state.SetLabel(std::string(now ? "now " : "earlier ") + names[mode] + (memo ? " memo" : " no-memo"));
  set_mode(kDefault);
  marlib::reference::stability_memo_p = true;
}

void BM_Tower(benchmark::State& state) { run(state, bench_tower(int(state.range(0)))); }
void BM_Row(benchmark::State& state) { run(state, bench_row(int(state.range(0)))); }

// Each case twice in a row, the earlier search first.
void scene_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"objects", "mode", "memo", "now"});
  for (int n = 2; n <= 6; ++n)
    for (int mode : {kDefault, kFast, kCheap})
      for (int memo : {1, 0})
        for (int search : {kEarlier, kNow}) b->Args({n, mode, memo, search});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Tower)->Apply(scene_args);
BENCHMARK(BM_Row)->Apply(scene_args);

// The search of one frame (default parameters, the memo on) with each of
// the changes the build makes to lp_solve turned off in turn: its own heap,
// the quick scaling, the handle that keeps make_lp from
// searching for a BLAS library; "all" keeps them
// all.  Run with --benchmark_enable_random_interleaving=true and
// repetitions, so that the pieces are measured side by side.
enum Piece { kAll = 0, kNoHeap, kNoScaling, kNoBlas, kNone };

marlib::StabilityOptions piece_options(int piece) {
  marlib::StabilityOptions options;
  options.own_heap = piece != kNoHeap && piece != kNone;
  options.quick_scaling = piece != kNoScaling && piece != kNone;
  options.blas_search_cut = piece != kNoBlas && piece != kNone;
  return options;
}

void BM_LpSolvePieces(benchmark::State& state) {
  const int objects = int(state.range(1)), piece = int(state.range(2));
  const PolygonFrame frame = state.range(0) == 0 ? bench_tower(objects) : bench_row(objects);
  const marlib::StabilityOptions options = piece_options(piece);
  long solved = marlib::lp_solve_calls();
  for (auto _ : state) benchmark::DoNotOptimize(marlib::simplified_minimal_polygon_kinematic_models(frame, options));
  state.counters["lp_solve/frame"] = double(marlib::lp_solve_calls() - solved) / double(state.iterations());
  static const char* const names[] = {"all", "no heap", "no quick scaling", "no BLAS handle", "none"};
  state.SetLabel(std::string(state.range(0) == 0 ? "tower " : "row ") + names[piece]);
}
BENCHMARK(BM_LpSolvePieces)
    ->ArgNames({"row", "objects", "piece"})
    ->ArgsProduct({{0, 1}, {5, 6}, {kAll, kNoHeap, kNoScaling, kNoBlas, kNone}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
