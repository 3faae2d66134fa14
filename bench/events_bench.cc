// Event recognition over synthetic movies: precompute (contacts and the
// per-pair support tests) and the whole event listing, for 3, 4 and 5
// objects over 30, 100 and 300 frames.  Reports time per run and the peak
// heap in use during one run.
//
// The movie: a grounded hand (object 0) and a grounded table (object 1)
// with blocks standing on it.  Every 30 frames the hand comes down on the
// next block, grips it, lifts it, puts it back and lets go, so a longer
// movie holds more pick-ups and put-downs (and more runs per relation).
#include <benchmark/benchmark.h>

#include "bench/heap_in_use.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/globals.h"
#include "events/expression.h"
#include "events/listing.h"
#include "events/primitives.h"
#include "events/series.h"
#include "models/parameters.h"
#include "stability/stable.h"

using heap_count::in_use;
using heap_count::peak;

namespace {

using namespace marlib;
using caldrakit::Num;
using caldrakit::Point;

caldrakit::Polygon box(int x0, int y0, int x1, int y1) {
  return {Point(Num(x0), Num(y0)), Point(Num(x1), Num(y0)), Point(Num(x1), Num(y1)), Point(Num(x0), Num(y1))};
}

// The movie and its one model per frame.
void make_movie(int objects, int frames) {
  polygon_movie.clear();
  kinematic_models.clear();
  const int blocks = objects - 2;
  for (int t = 0; t < frames; ++t) {
    const int cycle = t / 30, phase = t % 30;
    const int target = 2 + cycle % blocks;
    PolygonFrame f(objects);
    f[1] = box(0, 400, 100 * blocks + 100, 420);
    int lift = phase >= 15 && phase < 20 ? (phase - 14) * 5 : (phase >= 20 && phase < 25 ? (25 - phase) * 5 : 0);
    for (int b = 2; b < objects; ++b) {
      int x = 40 + 100 * (b - 2), up = b == target ? lift : 0;
      f[b] = box(x, 360 - up, x + 40, 400 - up);
    }
    const bool holding = phase >= 10 && phase < 25;
    int hx = 50 + 100 * (target - 2), htop = holding ? 330 - lift : 200;
    f[0] = box(hx, htop, hx + 20, htop + 30);
    KinematicModel m;
    m.same_layer_p.assign(objects, BoolVector(objects, 0));
    for (int a = 0; a < objects; ++a)
      for (int b = a + 1; b < objects; ++b) m.same_layer_p[a][b] = 1;
    m.ground_p.assign(objects, 0);
    m.ground_p[0] = m.ground_p[1] = 1;
    ContactList cs = all_contacts(f, epsilon2, marlib::fast_p);
    for (const Contact& c : cs) {
      bool grip = holding && c.i == 0 && c.j == target;
      m.joint_i_p.push_back(grip);
      m.joint_j_p.push_back(grip);
      m.joint_w_p.push_back(grip);
    }
    polygon_movie.push_back(std::move(f));
    kinematic_models.push_back({m});
  }
}

void parameters() {
  caldrakit::panic_p = true;
  caldrakit::program = caldrakit::Value("events_bench");
  delta = caldrakit::Value(2);
  fuzz = caldrakit::Value(0);
  event_definition_set_name = caldrakit::Value("default");
  fast_p = false;
}

void report(benchmark::State& state, long peak_bytes, std::size_t lines) {
  state.counters["peak_heap_MB"] = double(peak_bytes) / (1024.0 * 1024.0);
  state.counters["lines"] = double(lines);
}

void BM_Precompute(benchmark::State& state) {
  parameters();
  make_movie(int(state.range(0)), int(state.range(1)));
  long highest = 0;
  for (auto _ : state) {
    long base = in_use.load();
    peak = base;
    precompute(marlib::StabilityOptions{});
    highest = std::max(highest, peak.load() - base);
  }
  report(state, highest, 0);
}

void BM_Listing(benchmark::State& state) {
  parameters();
  make_movie(int(state.range(0)), int(state.range(1)));
  precompute(marlib::StabilityOptions{});
  long highest = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    long base = in_use.load();
    peak = base;
    lines = event_listing(marlib::event_tables, marlib::current_switches(), marlib::current_event_switches()).size();
    highest = std::max(highest, peak.load() - base);
  }
  report(state, highest, lines);
}

void BM_Whole(benchmark::State& state) {
  parameters();
  make_movie(int(state.range(0)), int(state.range(1)));
  long highest = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    long base = in_use.load();
    peak = base;
    precompute(marlib::StabilityOptions{});
    lines = event_listing(marlib::event_tables, marlib::current_switches(), marlib::current_event_switches()).size();
    highest = std::max(highest, peak.load() - base);
  }
  report(state, highest, lines);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int objects : {3, 4, 5})
    for (int frames : {30, 100, 300}) b->Args({objects, frames});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Precompute)->Apply(sizes);
BENCHMARK(BM_Listing)->Apply(sizes);
BENCHMARK(BM_Whole)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
