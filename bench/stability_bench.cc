// polygon-stable? on typical frames: piles of 2, 3, 5 and 8 blocks with
// tracker-like jitter and a spread of candidate models.  Reports tests per
// second, the share of the time spent inside lp_solve's solve() and how
// many solves its iteration bound stopped; and the cost of one such stopped
// solve, on the pile where lp_solve cycles.
#include <benchmark/benchmark.h>

#include <chrono>

#include "stability/lp.h"
#include "stability/rows.h"
#include "stability/stable.h"
#include "stability/test/cycling_pile.h"
#include "stability/test/random_scenes.h"

namespace {

using namespace marlib;
using namespace marlib::test;

struct Case {
  RandomScene scene;
  std::vector<KinematicModel> models;
};

// Joints only at edges that meet at a clear angle (sine at least 0.3), or
// with min_sine 0 at every angle.
std::vector<Case> cases(int objects, double min_sine = 0.3) {
  std::mt19937 rng(1000u + unsigned(objects));
  std::vector<Case> out;
  for (int k = 0; k < 20; ++k) {
    Case c{random_pile(rng, objects, 1.0), {}};
    for (int m = 0; m < 10; ++m) c.models.push_back(random_model(rng, c.scene, 0.1, min_sine));
    out.push_back(std::move(c));
  }
  return out;
}

void run_tests(benchmark::State& state, const std::vector<Case>& cs, const StabilityOptions& options) {
  std::size_t k = 0;
  double solve0 = lp_solve_seconds();
  long calls0 = lp_solve_calls(), stopped0 = lp_solve_bounded_solves();
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const Case& c = cs[(k / 10) % cs.size()];
    benchmark::DoNotOptimize(polygon_stable_p(c.scene.frame, c.scene.contacts, c.models[k % 10], options));
    ++k;
  }
  double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["tests/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["solve_share"] = (lp_solve_seconds() - solve0) / total;
  state.counters["solves/test"] = double(lp_solve_calls() - calls0) / double(state.iterations());
  state.counters["stopped"] = double(lp_solve_bounded_solves() - stopped0);
}

void BM_PolygonStable(benchmark::State& state) { run_tests(state, cases(int(state.range(0))), StabilityOptions{}); }
BENCHMARK(BM_PolygonStable)->Arg(2)->Arg(3)->Arg(5)->Arg(8);

// Joints at every angle, nearly parallel edges included.
void BM_PolygonStableEveryAngle(benchmark::State& state) {
  run_tests(state, cases(int(state.range(0)), 0.0), StabilityOptions{});
}
BENCHMARK(BM_PolygonStableEveryAngle)->Arg(5)->Arg(8);

// One test whose lp_solve solve runs into the iteration bound and is then
// decided by the tableau simplex.
void BM_SolveStoppedByTheIterationBound(benchmark::State& state) {
  CyclingPile pile = cycling_pile();
  const StabilityOptions options;
  for (auto _ : state) benchmark::DoNotOptimize(polygon_stable_p(pile.frame, pile.contacts, pile.model, options));
}
BENCHMARK(BM_SolveStoppedByTheIterationBound)->Unit(benchmark::kMillisecond);

// The same with lp_solve left to search for its BLAS library on every
// make_lp, and without the per-frame cache: the cost of the fixed part.
void BM_PolygonStableUncut(benchmark::State& state) {
  StabilityOptions uncut;
  uncut.own_heap = uncut.blas_search_cut = false;
  uncut.frame_cache = false;
  run_tests(state, cases(int(state.range(0))), uncut);
}
BENCHMARK(BM_PolygonStableUncut)->Arg(3)->Arg(8);

void BM_AllContacts(benchmark::State& state) {
  std::vector<Case> cs = cases(int(state.range(0)));
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(all_contacts(cs[k++ % cs.size()].scene.frame, epsilon2, marlib::fast_p));
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AllContacts)->Arg(2)->Arg(3)->Arg(5)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
