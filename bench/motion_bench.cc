// Native hidden Markov models: the forward pass (logLike), the Viterbi
// decoder (best_state_sequence) and one Baum-Welch step (update) for 2, 5
// and 10 states over sequences of 100, 1,000 and 10,000 steps.  Each
// model has three features, two Gaussian and one von Mises, so the density
// part of a step grows with the states and the recursions with their square.
// Reports the time per time step ("per_step"); memory is the work arrays'
// uu·tt doubles each and uu²·tt for the pair posteriors.
#include <benchmark/benchmark.h>

#include <memory>

#include "motion/hmm.h"
#include "motion/random.h"

namespace {

using namespace marlib::native;

constexpr double kPi = 3.141592653589793;
constexpr int kFeatures = 3;

// A model of uu states with random starting probabilities and parameters,
// and a sequence of tt steps drawn from it.
struct Fixture {
  std::unique_ptr<Model> model;
  RMat data;
  std::unique_ptr<RMatVector> table;

  // The starting model again, from the same draws.
  void restart() {
    rand_seed(12345);
    randomiseModel(model.get(), 0, 1);
  }

  Fixture(int uu, int tt) {
    model = allocModel(kFeatures, uu);
    defineContFeat(model.get(), 0, 4.0);
    defineContFeat(model.get(), 1, 9.0);
    defineRadialFeat(model.get(), 2);
    restart();
    data = RMat(kFeatures, tt);
    int state = 0;
    for (int t = 0; t < tt; ++t) {
      if (rand_uniform() < 0.1) state = rand_int(uu);
      for (int i = 0; i < 2; ++i)
        data.at(i, t) = model_parameter(model.get(), state, i, 0) + rand_gaussian() * 0.5;
      double angle = model_parameter(model.get(), state, 2, 0) + 0.3 * rand_gaussian();
      while (angle >= kPi) angle -= 2 * kPi;
      while (angle < -kPi) angle += 2 * kPi;
      data.at(2, t) = angle;
    }
    table = allocate_rmat_vector(1);
    rmat_vector_set(*table, 0, &data);
  }
};

void per_step(benchmark::State& state, int tt) {
  state.counters["per_step"] =
      benchmark::Counter(double(tt), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Forward(benchmark::State& state) {
  int uu = int(state.range(0)), tt = int(state.range(1));
  Fixture f(uu, tt);
  for (auto _ : state) benchmark::DoNotOptimize(logLike(f.model.get(), f.data));
  per_step(state, tt);
}

void BM_Viterbi(benchmark::State& state) {
  int uu = int(state.range(0)), tt = int(state.range(1));
  Fixture f(uu, tt);
  for (auto _ : state) benchmark::DoNotOptimize(best_state_sequence(f.model.get(), f.data));
  per_step(state, tt);
}

// Each iteration is the first re-estimation step from the same starting
// model (put back, untimed, before every step), so that every step does the
// same work.
void BM_BaumWelch(benchmark::State& state) {
  int uu = int(state.range(0)), tt = int(state.range(1));
  Fixture f(uu, tt);
  for (auto _ : state) {
    state.PauseTiming();
    f.restart();
    state.ResumeTiming();
    benchmark::DoNotOptimize(update(f.model.get(), *f.table, 1));
  }
  per_step(state, tt);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int uu : {2, 5, 10})
    for (int tt : {100, 1000, 10000}) b->Args({uu, tt});
  b->ArgNames({"states", "steps"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Forward)->Apply(sizes);
BENCHMARK(BM_Viterbi)->Apply(sizes);
BENCHMARK(BM_BaumWelch)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
