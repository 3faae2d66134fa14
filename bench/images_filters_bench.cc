// Image filters per frame: Gaussian smoothing of a 640 x 480 grey frame at
// sigma 1 and 2, the normal-flow magnitude between two 640 x 480 frames,
// its native thresholded twin, and the native proximity clusterer on a
// 320 x 240 bitmap.  Reports time per frame and frames per second ("fps").
//
// The frames: a smooth grey gradient with textured squares that move two
// columns to the right between the two frames.  The bitmap: 40 round blobs
// of radius 3 to 10 on a 320 x 240 field with about 1% scattered noise.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/num.h"
#include "images/image.h"
#include "images/normal_flow.h"
#include "images/smoothing.h"

namespace {

using namespace caldrakit;

std::uint32_t next(std::uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 16;
}

Pgm frame(int width, int height, int shift) {
  Plane p(height, width, SampleKind::Byte);
  std::uint8_t* cells = p.bytes();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int v = 40 + (x + y) * 120 / (width + height);
      int sx = x - shift;
      if ((sx / 40 + y / 40) % 3 == 0 && sx >= 0) v = 150 + ((sx * 7 + y * 13) % 60);
      cells[std::size_t(y) * std::size_t(width) + std::size_t(x)] = static_cast<std::uint8_t>(v);
    }
  return Pgm{true, 255, p};
}

Pbm blobs(int width, int height) {
  Plane p(height, width, SampleKind::Bit);
  std::uint8_t* cells = p.bytes();
  std::uint32_t seed = 2024;
  for (int b = 0; b < 40; ++b) {
    int cx = int(next(seed) % unsigned(width)), cy = int(next(seed) % unsigned(height));
    int r = 3 + int(next(seed) % 8);
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x)
        if (y >= 0 && y < height && x >= 0 && x < width && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
          cells[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 1;
  }
  for (int i = 0; i < width * height / 100; ++i)
    cells[next(seed) % unsigned(width * height)] = 1;
  return Pbm{true, p};
}

void fps(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PgmGaussianSmooth(benchmark::State& state) {
  Pgm f = frame(640, 480, 0);
  const Num sigma(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Pgm s = pgm_gaussian_smooth(f, sigma);
    benchmark::DoNotOptimize(s.grey.bytes());
  }
  fps(state);
}
BENCHMARK(BM_PgmGaussianSmooth)->Name("pgm-gaussian-smooth/640x480/sigma")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_NormalFlowMagnitude(benchmark::State& state) {
  Pgm a = frame(640, 480, 0), b = frame(640, 480, 2);
  for (auto _ : state) {
    Pgm m = marlib::normal_flow_magnitude(a, b, 2.0, 2, Num(10));
    benchmark::DoNotOptimize(m.grey.bytes());
  }
  fps(state);
}
BENCHMARK(BM_NormalFlowMagnitude)->Name("normal-flow-magnitude/640x480/n=2")->Unit(benchmark::kMillisecond);

void BM_CThresholdNormalFlow(benchmark::State& state) {
  Pgm a = frame(640, 480, 0), b = frame(640, 480, 2);
  for (auto _ : state) {
    Pbm m = marlib::c_threshold_normal_flow_magnitude(a, b, 2.0, 2, 0.5);
    benchmark::DoNotOptimize(m.bitmap.bytes());
  }
  fps(state);
}
BENCHMARK(BM_CThresholdNormalFlow)->Name("c-threshold-normal-flow-magnitude/640x480/n=2")->Unit(benchmark::kMillisecond);

void BM_CPbmProximityClusterer(benchmark::State& state) {
  Pbm b = blobs(320, 240);
  const int radius = static_cast<int>(state.range(0));
  marlib::setup_proximity_clusterer(radius);
  std::size_t clusters = 0;
  for (auto _ : state) {
    auto c = marlib::c_pbm_proximity_clusterer(b, radius);
    clusters = c.size();
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["clusters"] = double(clusters);
  fps(state);
}
BENCHMARK(BM_CPbmProximityClusterer)->Name("c-pbm-proximity-clusterer/320x240/radius")->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
