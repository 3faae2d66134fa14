// Training and classification of motion models on library values.
//
//   BM_Train           one training run: 4 movies of 2 objects over 60
//                      frames, the 12 columns of *partial-features*, 3
//                      states, 3 restarts of up to 50 re-estimations
//   BM_Classify        one 300-frame 2-object movie against 5 psis over all
//                      30 columns, both object orders each (10 forward
//                      passes on library values)
//   BM_ExactGradient   the exact gradient of the log-likelihood of that
//                      movie's 298 × 30 feature matrix under one psi
//   BM_EllipseGradient the gradient with respect to every ellipse of a 100-
//                      and a 300-frame movie (forward differences through
//                      the derivative matrix)
//
// Reports the peak heap of a run ("peak_heap_MB") beside the time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/heap_in_use.h"
#include "events/series.h"
#include "core/reader.h"
#include "core/value.h"
#include "motion/native_bridge.h"
#include "motion/likelihood.h"
#include "motion/psi.h"
#include "motion/training.h"

namespace {

using caldrakit::Value;

// Two objects circling at their own speeds, with a fixed wobble.
Value movie(int frames, double speed0, double speed1, unsigned seed) {
  std::string text = "#(";
  unsigned s = seed;
  auto wobble = [&] {
    s = s * 1103515245u + 12345u;
    return (double((s >> 16) % 1000) / 1000.0 - 0.5) * 0.5;
  };
  for (int f = 0; f < frames; ++f) {
    text += "(";
    for (int k = 0; k < 2; ++k) {
      double speed = k == 0 ? speed0 : speed1;
      double angle = 0.02 * speed * f + k;
      double x = 100 + 60 * (k + 1) * std::cos(angle) + wobble(), y = 100 + 40 * std::sin(angle) + wobble();
      text += "#(ELLIPSE " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(0.3 + 0.01 * f) +
              " " + std::to_string(12 + k + wobble()) + " " + std::to_string(6 + wobble()) + ") ";
    }
    text += ") ";
  }
  return caldrakit::read_from_string(text + ")");
}

marlib::TrainingOptions options(const Value& features) {
  marlib::TrainingOptions o;
  o.kk = 2;
  o.uu = 3;
  o.features = features;
  o.random = true;
  o.min_iterations = 2;
  o.max_iterations = 50;
  o.tolerance = 1e-4;
  o.restarts = 3;
  return o;
}

void report_heap(benchmark::State& state, long base) {
  state.counters["peak_heap_MB"] = double(heap_count::peak.load() - base) / 1e6;
}

void BM_Train(benchmark::State& state) {
  Value movies = caldrakit::list({movie(60, 1, 2, 1), movie(60, 1.2, 2.5, 2), movie(60, 0.8, 1.9, 3),
                                  movie(60, 1.1, 2.2, 4)});
  marlib::TrainingOptions o = options(marlib::partial_features());
  long base = heap_count::in_use.load();
  heap_count::peak.store(base);
  for (auto _ : state) benchmark::DoNotOptimize(marlib::train_log_likelihood(movies, o));
  report_heap(state, base);
}
BENCHMARK(BM_Train)->Unit(benchmark::kMillisecond);

// Five psis trained on short movies of different speeds.
Value five_psis() {
  static const Value psis = [] {
    std::vector<Value> list;
    marlib::TrainingOptions o = options(marlib::full_features());
    o.restarts = 1;
    for (int i = 0; i < 5; ++i) {
      Value movies = caldrakit::list({movie(40, 0.5 + i, 1 + 0.5 * i, 10 + i), movie(40, 0.6 + i, 1.1 + 0.5 * i, 20 + i)});
      Value model = marlib::train_model(movies, o);
      list.push_back(marlib::model_to_psi(Value(i), o.features, Value(2), model));
      marlib::free_model(model);
    }
    return caldrakit::list_from(list);
  }();
  return psis;
}

void BM_Classify(benchmark::State& state) {
  Value psis = five_psis();
  Value m = movie(300, 2, 3, 99);
  long base = heap_count::in_use.load();
  heap_count::peak.store(base);
  for (auto _ : state) benchmark::DoNotOptimize(marlib::classify_ellipse_movie(psis, m, marlib::a_permutation2));
  report_heap(state, base);
}
BENCHMARK(BM_Classify)->Unit(benchmark::kMillisecond);

void BM_ExactGradient(benchmark::State& state) {
  Value psi = caldrakit::car(five_psis());
  Value m = marlib::ellipse_movie_to_feature_matrix(movie(300, 2, 3, 99), marlib::full_features());
  marlib::FeatureMatrix fm = marlib::feature_matrix_of_value(m);
  marlib::ScoringModel model = marlib::scoring_model_of_psi(psi, std::size_t(fm.cols));
  for (auto _ : state) benchmark::DoNotOptimize(marlib::d_log_likelihood_of_feature_matrix_d_feature_matrix(model, fm));
}
BENCHMARK(BM_ExactGradient)->Unit(benchmark::kMillisecond);

void BM_EllipseGradient(benchmark::State& state) {
  Value psi = caldrakit::car(five_psis());
  Value m = movie(state.range(0), 2, 3, 99);
  Value saved = marlib::delta;
  marlib::delta = caldrakit::make_flonum(1e-6);
  long base = heap_count::in_use.load();
  heap_count::peak.store(base);
  for (auto _ : state) benchmark::DoNotOptimize(marlib::d_log_likelihood_of_ellipse_movie_d_ellipse_movie(psi, m));
  report_heap(state, base);
  marlib::delta = saved;
}
BENCHMARK(BM_EllipseGradient)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
