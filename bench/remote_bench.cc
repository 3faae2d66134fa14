// The model search of a 100-frame movie on 1, 2 and 4 compute servers on
// this machine against the local search.  The servers are copies of ostrel
// in server form, started through the test stand-in for rsh; build the
// ostrel target first.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/value.h"
#include "geometry/point.h"
#include "models/parameters.h"
#include "models/search.h"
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

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// ostrel beside this build's bench folder, rsh's stand-in in the sources.
void put_servers_on_path() {
  static bool done = false;
  if (done) return;
  done = true;
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  std::string build = dir_of(dir_of(exe));
  std::string ostrel_dir = build + "/ostrel";
  if (::access((ostrel_dir + "/ostrel").c_str(), X_OK) != 0) {
    std::fprintf(stderr, "remote_bench: %s/ostrel is missing; build the ostrel target first\n", ostrel_dir.c_str());
    std::exit(1);
  }
  std::string rsh_dir = dir_of(dir_of(__FILE__)) + "/remote/test/bin";
  std::string path = rsh_dir + ":" + ostrel_dir + ":" + (getenv("PATH") ? getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);
  library_startup();
  remote_startup();
  program = Value("ostrel");
}

void BM_ModelSearchLocal(benchmark::State& state) {
  for (auto _ : state) {
    long models = 0;
    for (const PolygonFrame& f : movie()) models += long(simplified_minimal_polygon_kinematic_models(f).size());
    benchmark::DoNotOptimize(models);
  }
  state.counters["frames/s"] = benchmark::Counter(double(movie().size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ModelSearchLocal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ModelSearchOnServers(benchmark::State& state) {
  put_servers_on_path();
  servers = kNil;
  for (int k = 0; k < state.range(0); ++k) define_server(Value("127.0.0.1"), Value(free_port()));
  start_servers();
  std::vector<Value> frames;
  for (const PolygonFrame& f : movie()) frames.push_back(polygon_frame_to_value(f));
  Value symbol = intern("SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS");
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
