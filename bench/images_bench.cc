// Images: reading and writing a 640 x 480 P6 file and ppm->pgm, side by
// side with netpbm's own pamtopnm copying the same file (started as a
// process with an argument vector and timed to its exit).  Reports frames
// per second, the heap one image read from the file holds, and the ratio of
// our copy (read plus write) to netpbm's.
#include <benchmark/benchmark.h>

#include "bench/heap_in_use.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "images/planes.h"
#include "images/pnm.h"

extern char** environ;

using heap_count::in_use;

namespace {

using namespace caldrakit;

constexpr int kWidth = 640, kHeight = 480;

// A scratch directory holding the input frame, removed at exit.
struct Scratch {
  std::string dir, frame;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "images_bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    frame = dir + "/frame.ppm";
    Plane r(kHeight, kWidth), g(kHeight, kWidth), b(kHeight, kWidth);
    std::uint8_t *pr = r.bytes(), *pg = g.bytes(), *pb = b.bytes();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::size_t i = std::size_t(y) * kWidth + x;
        pr[i] = std::uint8_t(x * 255 / (kWidth - 1));
        pg[i] = std::uint8_t(y * 255 / (kHeight - 1));
        pb[i] = std::uint8_t((x * 7 + y * 13) & 0xff);
      }
    write_pnm(Image(Ppm{true, 255, r, g, b}), frame);
  }
  ~Scratch() {
    std::error_code e;
    std::filesystem::remove_all(dir, e);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

void frames_per_second(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Our copy: read the file, write it to another.
void our_copy(const std::string& from, const std::string& to) { write_pnm(read_pnm(from), to); }

// netpbm's copy: pamtopnm FROM > TO, waited for.
void netpbm_copy(const std::string& from, const std::string& to) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* argv[] = {"pamtopnm", from.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "pamtopnm", &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void BM_ReadP6(benchmark::State& state) {
  const std::string& frame = scratch().frame;
  long before = in_use.load();
  {
    Image held = read_pnm(frame);
    state.counters["image_bytes"] = double(in_use.load() - before);
  }
  for (auto _ : state) benchmark::DoNotOptimize(read_pnm(frame));
  frames_per_second(state);
}
BENCHMARK(BM_ReadP6)->Unit(benchmark::kMillisecond);

void BM_WriteP6(benchmark::State& state) {
  Image image = read_pnm(scratch().frame);
  std::string out = scratch().dir + "/written.ppm";
  for (auto _ : state) write_pnm(image, out);
  frames_per_second(state);
}
BENCHMARK(BM_WriteP6)->Unit(benchmark::kMillisecond);

void BM_PpmToPgm(benchmark::State& state) {
  Ppm image = std::get<Ppm>(read_pnm(scratch().frame));
  for (auto _ : state) benchmark::DoNotOptimize(ppm_to_pgm(image));
  frames_per_second(state);
}
BENCHMARK(BM_PpmToPgm)->Unit(benchmark::kMillisecond);

void BM_CopyP6Ours(benchmark::State& state) {
  std::string out = scratch().dir + "/ours.ppm";
  for (auto _ : state) our_copy(scratch().frame, out);
  frames_per_second(state);
}
BENCHMARK(BM_CopyP6Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyP6Netpbm(benchmark::State& state) {
  std::string out = scratch().dir + "/netpbm.ppm";
  for (auto _ : state) netpbm_copy(scratch().frame, out);
  frames_per_second(state);
}
BENCHMARK(BM_CopyP6Netpbm)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both copies in turn within each iteration, timed by the wall clock, so
// the ratio compares them under the same load.
void BM_CopyP6Ratio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  std::string ours = scratch().dir + "/ours.ppm", theirs = scratch().dir + "/netpbm.ppm";
  clock::duration our_time{}, netpbm_time{};
  for (auto _ : state) {
    auto t0 = clock::now();
    our_copy(scratch().frame, ours);
    auto t1 = clock::now();
    netpbm_copy(scratch().frame, theirs);
    auto t2 = clock::now();
    our_time += t1 - t0;
    netpbm_time += t2 - t1;
  }
  double n = double(state.iterations());
  double ours_s = std::chrono::duration<double>(our_time).count();
  double netpbm_s = std::chrono::duration<double>(netpbm_time).count();
  state.counters["ours_fps"] = n / ours_s;
  state.counters["netpbm_fps"] = n / netpbm_s;
  state.counters["speedup"] = netpbm_s / ours_s;  // above 1: ours is faster
}
BENCHMARK(BM_CopyP6Ratio)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
