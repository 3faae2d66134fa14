// The model search of a 100-frame movie on 1, 2 and 4 compute servers on
// this machine against the same search in this process.  The servers are
// copies of ostrel in server form, started through the test stand-in for
// rsh; build the ostrel target first.  The baseline is measured the way the
// servers are: after ostrel's start-up, each frame goes as the same request
// value through the same service, and the replies are read back the same
// way; only the connection and the request and reply texts are left out.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/compute_servers.h"
#include "core/globals.h"
#include "core/value.h"
#include "geometry/point.h"
#include "models/parameters.h"
#include "models/search.h"
#include "ostrel/services.h"
#include "remote/client.h"
#include "remote/server.h"
#include "stability/kinematic.h"

namespace {

using namespace caldrakit;
using namespace marlib;

Polygon box(int x0, int y0, int x1, int y1) {
  return {Point(Num(x0), Num(y0)), Point(Num(x1), Num(y0)), Point(Num(x1), Num(y1)), Point(Num(x0), Num(y1))};
}

// A table, a tower of three blocks, and a hand at the top block's side that
// lifts it off the tower over the second half of the movie.
PolygonMovie tower_movie(int frames) {
  PolygonMovie movie;
  for (int t = 0; t < frames; ++t) {
    int lift = t < frames / 2 ? 0 : 2 * (t - frames / 2);
    PolygonFrame f;
    f.push_back(box(0, 200, 320, 240));
    f.push_back(box(100, 160, 160, 200));
    f.push_back(box(105, 120, 155, 160));
    f.push_back(box(110, 80 - lift, 150, 120 - lift));
    f.push_back(box(150, 70 - lift, 180, 110 - lift));
    movie.push_back(f);
  }
  return movie;
}

const PolygonMovie& movie() {
  static const PolygonMovie m = tower_movie(100);
  return m;
}

// The frames as the requests carry them.
const std::vector<Value>& frame_values() {
  static const std::vector<Value> frames = [] {
    std::vector<Value> v;
    for (const PolygonFrame& f : movie()) v.push_back(polygon_frame_to_value(f));
    return v;
  }();
  return frames;
}

const Value& search_symbol() {
  static const Value symbol = intern("SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS");
  return symbol;
}

void BM_ModelSearchInProcess(benchmark::State& state) {
  benchservers::start_up_as_ostrel();
  for (auto _ : state) {
    std::vector<Value> replies;
    for (const Value& f : frame_values()) replies.push_back(serve_request(list({search_symbol(), f})));
    long models = 0;
    for (const Value& ms : replies) models += long(kinematic_models_from_value(ms).size());
    benchmark::DoNotOptimize(models);
  }
  state.counters["frames/s"] = benchmark::Counter(double(movie().size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ModelSearchInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ModelSearchOnServers(benchmark::State& state) {
  benchservers::start_up_as_ostrel();
  benchservers::start_servers_on_loopback(int(state.range(0)));
  const std::vector<Value>& frames = frame_values();
  const Value& symbol = search_symbol();
  for (auto _ : state) {
    std::vector<Value> invocations;
    for (const Value& f : frames) invocations.push_back(invoke(symbol, {f}));
    Value replies = deresult(make_vector(std::move(invocations)));
    long models = 0;
    for (const Value& ms : vector_elements(replies)) models += long(kinematic_models_from_value(ms).size());
    benchmark::DoNotOptimize(models);
  }
  shutdown_servers();
  servers = kNil;
  state.counters["frames/s"] = benchmark::Counter(double(movie().size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ModelSearchOnServers)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
