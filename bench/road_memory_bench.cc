// The off-line road's memory over long clips: a clip repeated end to end
// 1, 4, 16 and 64 times, each road run in a child process of its own,
// whose peak resident memory is the figure.  The road takes the clip's
// frames one at a time (examples/road.h), so the peak stays that of the
// frame store and the libraries however long the clip.
//
//   road_memory_bench [benchmark options] [CLIP.Jpeg]
//
// Without a clip it takes the build's examples/lift-block.Jpeg.  Benchmarks
// BM_RoadMemory/REPEATS; counters: frames (of the long clip), peak_rss_mb
// (the child's maximum resident set), status (the child's exit status: 0
// when the road found its event).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "examples/road.h"

namespace {

std::string clip_path = ROAD_CLIP_DIR "/lift-block.Jpeg";

void road_memory(benchmark::State& state, int repeats) {
  std::ifstream in(clip_path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    state.SkipWithError("cannot read the clip");
    return;
  }
  char templ[] = "/tmp/road-memory-bench-XXXXXX";
  if (!mkdtemp(templ)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string long_clip = std::string(templ) + "/long.Jpeg";
  {
    std::ofstream out(long_clip, std::ios::binary);
    for (int n = 0; n < repeats; ++n) out << bytes;
  }
  int frames = 0;
  for (std::size_t at = 0; (at = bytes.find(std::string("\xFF\xD8\xFF", 3), at)) != std::string::npos; ++at) ++frames;
  long peak_kb = 0;
  int status = -1;
  for (auto _ : state) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      int code = 0;
      try {
        road::start_up({});
        road::ClipFile clip(long_clip);
        road::run(clip);
      } catch (const road::RoadError& e) {
        std::fprintf(stderr, "road: %s\n", e.what());
        code = 1;
      }
      std::fflush(nullptr);
      ::_exit(code);
    }
    int wstatus = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &wstatus, 0, &usage) != child) {
      state.SkipWithError("cannot run the road in a child");
      break;
    }
    peak_kb = usage.ru_maxrss;
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  state.counters["frames"] = double(frames) * repeats;
  state.counters["peak_rss_mb"] = double(peak_kb) / 1024.0;
  state.counters["status"] = status;
  std::filesystem::remove_all(templ);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: road_memory_bench [benchmark options] [CLIP.Jpeg]\n");
    return 2;
  }
  if (argc == 2) clip_path = argv[1];
  for (int repeats : {1, 4, 16, 64})
    benchmark::RegisterBenchmark(("BM_RoadMemory/" + std::to_string(repeats)).c_str(),
                                 [repeats](benchmark::State& s) { road_memory(s, repeats); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
