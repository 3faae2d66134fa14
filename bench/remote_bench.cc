// The model search of a 100-frame movie on 1, 2 and 4 compute servers on
// this machine against the same search in this process.  The servers are
// copies of ostrel in server form, started through the test stand-in for
// rsh; build the ostrel target first.  The baseline is measured the way the
// servers are: after ostrel's start-up, each frame goes as the same request
// value through the same service, and the replies are read back the same
// way; only the connection and the request and reply texts are left out.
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

// A port for a server, kept bound (with SO_REUSEADDR, never listening) until
// the process ends, so that nothing else takes it before the server, which
// binds with SO_REUSEADDR too, listens on it.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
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
}

// What ostrel's server form does before it serves: every module's start-up
// and services, then the program's own.
void start_up_as_the_server_form() {
  static bool done = false;
  if (done) return;
  done = true;
  library_startup();
  remote_startup();
  ostrel::library_services_startup();
  program = Value("ostrel");
  panic_p = true;
  ostrel::register_ostrel_services();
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
  start_up_as_the_server_form();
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
  start_up_as_the_server_form();
  put_servers_on_path();
  servers = kNil;
  for (int k = 0; k < state.range(0); ++k) define_server(Value("127.0.0.1"), Value(free_port()));
  start_servers();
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
