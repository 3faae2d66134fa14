// Ellipse-movie features and feature matrices of a 300-frame movie of two
// objects with all 18 features (30 columns, 298 rows): the feature matrix
// as flat doubles and as library values, the native observation matrix,
// the compact derivative matrix, and the derivative matrix as library
// values (5.4 million partial-ellipse records).  Each benchmark reports the
// peak of the heap in use above what was in use when it started
// ("peak_bytes"); the time per frame is "per_frame".
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench/heap_in_use.h"
#include "core/reader.h"
#include "motion/feature_matrix.h"
#include "motion/native_bridge.h"

namespace {

using caldrakit::Value;

constexpr int kFrames = 300;

// Two objects that move, turn and change shape frame by frame.
const Value& movie_value() {
  static const Value movie = [] {
    std::string text = "#(";
    for (int f = 0; f < kFrames; ++f) {
      double t = f * 0.1;
      char frame[400];
      std::snprintf(frame, sizeof frame,
                    "(#(ELLIPSE %.17g %.17g %.17g %.17g %.17g) #(ELLIPSE %.17g %.17g %.17g %.17g %.17g))",
                    100 + 40 * std::cos(t), 80 + 30 * std::sin(t), 0.2 * t, 12 + std::sin(t), 6 + 0.5 * std::cos(t),
                    200 - 3 * t, 60 + 10 * std::sin(0.5 * t), 1 - 0.1 * t, 9 + 0.5 * std::cos(t), 4 + 0.2 * t);
      text += frame;
    }
    return caldrakit::read_from_string(text + ")");
  }();
  return movie;
}

const marlib::EllipseMovie& movie() {
  static const marlib::EllipseMovie m = marlib::ellipse_movie_of(movie_value());
  return m;
}

marlib::FeatureSet all_features() { return marlib::feature_set_of(marlib::full_features()); }

// Runs body once per iteration and reports the peak heap above the start.
template <class Body>
void measured(benchmark::State& state, Body body) {
  movie_value();
  movie();
  long base = heap_count::in_use.load();
  heap_count::peak.store(base);
  for (auto _ : state) body();
  state.counters["peak_bytes"] = double(heap_count::peak.load() - base);
  state.counters["per_frame"] =
      benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FeatureMatrix(benchmark::State& state) {
  measured(state, [] { benchmark::DoNotOptimize(marlib::feature_matrix(movie(), all_features())); });
}
BENCHMARK(BM_FeatureMatrix)->Unit(benchmark::kMillisecond);

void BM_FeatureMatrixFromLibraryValues(benchmark::State& state) {
  Value features = marlib::full_features();
  measured(state, [&] { benchmark::DoNotOptimize(marlib::ellipse_movie_to_feature_matrix(movie_value(), features)); });
}
BENCHMARK(BM_FeatureMatrixFromLibraryValues)->Unit(benchmark::kMillisecond);

void BM_ObservationMatrix(benchmark::State& state) {
  Value features = marlib::full_features();
  measured(state, [&] { marlib::free_rmat(marlib::ellipse_movie_to_rmat(movie_value(), features)); });
}
BENCHMARK(BM_ObservationMatrix)->Unit(benchmark::kMillisecond);

void BM_DerivativeMatrix(benchmark::State& state) {
  measured(state, [] { benchmark::DoNotOptimize(marlib::derivative_matrix(movie(), all_features())); });
}
BENCHMARK(BM_DerivativeMatrix)->Unit(benchmark::kMillisecond);

void BM_DerivativeMatrixAsLibraryValues(benchmark::State& state) {
  marlib::DerivativeMatrix d = marlib::derivative_matrix(movie(), all_features());
  measured(state, [&] { benchmark::DoNotOptimize(marlib::derivative_matrix_to_value(d)); });
}
BENCHMARK(BM_DerivativeMatrixAsLibraryValues)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
