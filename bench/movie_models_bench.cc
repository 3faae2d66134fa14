// Models of whole movies: the frames of a 100-frame movie searched here on
// 1, 2, 4 and all the machine's cores (recognition::LocalFrameSearch, the
// search the interactive program's Models and the off-line road run).
//
// The movies: a tower and a row of 5 and of 6 objects whose blocks move a
// pixel or two from frame to frame, and a dense random scene of 5 and of 6
// objects (a pile of boxes with jittered corners, a new one every frame).
// The blocks of the tower and the row come back to where they were every 9
// frames: one process answers those frames from the verdicts it carries
// from frame to frame (of 5 objects; those of 6 are past the bound and let
// go), and the workers search each of them once.  The walking tower and
// row are the same scenes with every block also carried 3 pixels to the
// right every 9 frames, so that no frame comes back; they and the dense
// scenes measure the workers alone.
// Counters: frames/s; speed-up, against 1 worker on the same movie (run
// first); per_core, the speed-up over the workers (0.75 is the goal at all
// cores); the peak resident memory of this process and of the largest
// worker it has waited for so far, in megabytes; searched_here, the frames
// no worker could search (searched again in this process); cpu_ms/frame,
// the processor time (user and system) of this process and its workers
// over the movie, a frame's share, which a loaded machine changes less than
// the wall-clock rate; faults/frame, their page faults, a frame's share (a
// worker first touches all the memory its frames hold); with 1 worker,
// hardest_frame_s, the longest search of one frame, which no number of
// workers makes shorter; lp_solve/frame and stored_alike/frame, the
// programs put to lp_solve and those answered by an earlier solve of one
// it stores alike, a frame's share, counted wherever the frames were
// searched (the search's record, LocalFrameSearch::statistics): the workers
// carry fewer verdicts from frame to frame than one process does, and
// search again the frames this process finds in its per-frame cache.
//
//   build/bench/movie_models_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/kept_blocks.h"
#include "models/parameters.h"
#include "models/test/search_scenes.h"
#include "recognition/frame_search.h"
#include "stability/lp.h"

namespace {

using caldrakit::Num;
using caldrakit::Point;
using caldrakit::Polygon;
using caldrakit::PolygonFrame;
using caldrakit::PolygonMovie;

constexpr int kFrames = 100;

Polygon box(int x0, int y0, int x1, int y1) {
  return {Point(Num(x0), Num(y0)), Point(Num(x1), Num(y0)), Point(Num(x1), Num(y1)), Point(Num(x0), Num(y1))};
}

// A block's drift at frame t: -1, 0 or 1 pixel, differing from block to
// block; walking, it is also carried 3 pixels to the right every 9 frames
// (the drift's period), so that no two frames of the movie are alike.
bool walking = false;
int drift(int t, int k) { return (t * 7 + k * 5) / 3 % 3 - 1 + (walking ? 3 * (t / 9) : 0); }

// objects = 1 table + (objects - 1) blocks, each on the one below.
PolygonFrame tower(int objects, int t) {
  PolygonFrame f{box(20, 200, 300, 230)};
  int bottom = 200, half = 60;
  for (int k = 1; k < objects; ++k) {
    const int dx = drift(t, k);
    f.push_back(box(160 - half + dx, bottom - 30, 160 + half + dx, bottom));
    bottom -= 30;
    half -= 8;
  }
  return f;
}

// Blocks side by side on a table, the last one on the first.
PolygonFrame row(int objects, int t) {
  PolygonFrame f{box(10, 200, 310, 230)};
  for (int k = 1; k < objects; ++k) {
    const int dx = drift(t, k);
    if (k == objects - 1 && k > 1)
      f.push_back(box(25 + dx, 140, 55 + dx, 170));
    else
      f.push_back(box(20 + 60 * (k - 1) + dx, 170, 60 + 60 * (k - 1) + dx, 200));
  }
  return f;
}

enum Scene { kTower = 0, kRow = 1, kDense = 2, kWalkingTower = 3, kWalkingRow = 4 };
const char* const kSceneNames[] = {"tower", "row", "dense", "walking tower", "walking row"};

PolygonMovie movie(Scene scene, int objects) {
  PolygonMovie m;
  marlib::test::SceneMaker maker(unsigned(1000 + objects));
  walking = scene == kWalkingTower || scene == kWalkingRow;
  for (int t = 0; t < kFrames; ++t) {
    switch (scene) {
      case kTower:
      case kWalkingTower: m.push_back(tower(objects, t)); break;
      case kRow:
      case kWalkingRow: m.push_back(row(objects, t)); break;
      case kDense: m.push_back(maker.pile(objects, marlib::test::Outline::jittered)); break;
    }
  }
  return m;
}

std::size_t cores() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

double megabytes(long kb) { return double(kb) / 1024.0; }

// The processor time and page faults of this process and of the workers it
// has waited for.
struct Usage {
  double cpu_s = 0, faults = 0;
};

Usage usage() {
  Usage u;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage r;
    getrusage(who, &r);
    u.cpu_s += double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    u.faults += double(r.ru_minflt + r.ru_majflt);
  }
  return u;
}

void BM_MovieModels(benchmark::State& state) {
  const Scene scene = Scene(state.range(0));
  const int objects = int(state.range(1));
  const std::size_t workers = std::size_t(state.range(2));
  const PolygonMovie m = movie(scene, objects);
  recognition::LocalFrameSearch search(marlib::StabilityOptions{}, workers);
  std::size_t models = 0;
  // What the search prints (lp_solve's reports) goes to /dev/null.
  std::fflush(stdout);
  const int terminal = ::dup(1), null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  // With one worker, the time between two frames told of is a frame's
  // search: the hardest one bounds what more workers can gain.
  double hardest = 0;
  auto last = std::chrono::steady_clock::now();
  auto done = [&](std::size_t, const recognition::ModelList&) {
    auto now = std::chrono::steady_clock::now();
    hardest = std::max(hardest, std::chrono::duration<double>(now - last).count());
    last = now;
  };
  // The runs start with the heap of a program that has searched nothing
  // yet: what the searches of the benchmarks before freed here (with 1
  // worker, the frames are searched in this process) is given back to the
  // system first, untimed, or each worker forked would copy the page tables
  // of it.
  ::malloc_trim(0);
  const Usage before = usage();
  marlib::LpStatistics lp;
  for (auto _ : state) {
    // Every run starts as the first Models of a program does: with no
    // verdicts carried from the movie searched before (the frames of the
    // tower and the row of 5 come back every 9 frames, and a run after
    // another would find every answer carried) and no blocks kept.
    caldrakit::release_kept_blocks();
    last = std::chrono::steady_clock::now();
    recognition::MovieModels found = search.search(m, done);
    lp += search.statistics();
    models = 0;
    for (const auto& ms : found) models += ms.size();
    benchmark::DoNotOptimize(found);
  }
  const Usage after = usage();
  caldrakit::flush_stdout();
  ::dup2(terminal, 1);
  ::close(terminal);
  ::close(null);
  const std::string key = std::string(kSceneNames[scene]) + " " + std::to_string(objects);
  state.counters["frames/s"] = benchmark::Counter(double(kFrames) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  state.counters["models/frame"] = double(models) / kFrames;
  if (workers == 1) state.counters["hardest_frame_s"] = hardest;
  const double searched = double(kFrames) * double(state.iterations());
  state.counters["cpu_ms/frame"] = (after.cpu_s - before.cpu_s) * 1e3 / searched;
  state.counters["faults/frame"] = (after.faults - before.faults) / searched;
  state.counters["lp_solve/frame"] = double(lp.solve_calls) / searched;
  state.counters["stored_alike/frame"] = double(lp.stored_alike_answers) / searched;
  state.counters["searched_here"] = double(search.frames_searched_here());
  struct rusage self, children;
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  state.counters["peak_self_MB"] = megabytes(self.ru_maxrss);
  state.counters["peak_worker_MB"] = megabytes(children.ru_maxrss);
  state.SetLabel(key + ", " + std::to_string(workers) + (workers == 1 ? " worker" : " workers"));
}

// The speed-up needs the rate the library measured: a reporter adds it.
class SpeedUp : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> out = runs;
    for (Run& r : out) {
      auto it = r.counters.find("frames/s");
      if (it == r.counters.end()) continue;
      const double rate = double(it->second);
      const std::string key = r.report_label.substr(0, r.report_label.find(','));
      const std::size_t workers = std::size_t(std::stoul(r.report_label.substr(r.report_label.find(", ") + 2)));
      if (workers == 1) base_[key] = rate;
      if (base_.count(key) && base_[key] > 0) {
        const double speed_up = rate / base_[key];
        r.counters["speed-up"] = speed_up;
        r.counters["per_core"] = speed_up / double(workers);
      }
    }
    ConsoleReporter::ReportRuns(out);
  }

 private:
  std::map<std::string, double> base_;
};

void arguments(benchmark::internal::Benchmark* b) {
  std::vector<long> counts{1, 2, 4};
  if (cores() > 4) counts.push_back(long(cores()));
  for (long scene : {kTower, kRow, kDense, kWalkingTower, kWalkingRow})
    for (long objects : {5, 6})
      for (long w : counts) b->Args({scene, objects, w});
}

BENCHMARK(BM_MovieModels)
    ->ArgNames({"scene", "objects", "workers"})
    ->Apply(arguments)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SpeedUp reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
