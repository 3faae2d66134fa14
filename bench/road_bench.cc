// The whole road per clip, off line and in this process (examples/road.h):
// the real-time tracker over the clip's frames with the capture's waits,
// the clean-up, correspondence and colours, the model search with the
// choice of one model per frame, and the event listing, as the interactive
// program runs them with its default parameters.
//
//   road_bench [benchmark options] [CLIP.Jpeg ...]
//
// Without clips it takes every *.Jpeg of the build's examples/ folder.  One
// benchmark per clip, BM_Road/<clip>; its counters:
//
//   ms_per_frame      the whole road's milliseconds per frame of the clip
//                     that it tracked (the clip's frames up to the capture's
//                     decision that the scene has come to rest)
//   x_real_time       how many times faster than the clip plays at 30
//                     frames a second the road ran (below 1: slower)
//   tracking_ms, cleanup_ms, models_ms, events_ms
//                     the stages' milliseconds per frame: tracking per frame
//                     tracked, the other three per frame of the captured
//                     movie
//   tracked, frames   frames tracked, frames in the movie
//   decode_ms         reading the clip file, per frame (not in the road)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "examples/road.h"

namespace {

void road_benchmark(benchmark::State& state, const std::string& path) {
  const auto t0 = std::chrono::steady_clock::now();
  const road::Clip clip = road::read_clip(path);
  const double decode = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  road::Timing sum;
  int tracked = 0, frames = 0, runs = 0;
  for (auto _ : state) {
    road::Road r;
    try {
      r = road::run(clip);
    } catch (const road::RoadError& e) {
      state.SkipWithError(e.what());
      return;
    }
    benchmark::DoNotOptimize(r.events.data());
    sum.tracking += r.timing.tracking;
    sum.cleanup += r.timing.cleanup;
    sum.models += r.timing.models;
    sum.events += r.timing.events;
    tracked = r.tracked;
    frames = int(r.finish - r.start);
    ++runs;
  }
  if (runs == 0 || tracked == 0 || frames == 0) return;
  const double total = sum.total() / runs;
  state.counters["ms_per_frame"] = total / tracked;
  state.counters["x_real_time"] = (tracked * 1000.0 / 30.0) / total;
  state.counters["tracking_ms"] = sum.tracking / runs / tracked;
  state.counters["cleanup_ms"] = sum.cleanup / runs / frames;
  state.counters["models_ms"] = sum.models / runs / frames;
  state.counters["events_ms"] = sum.events / runs / frames;
  state.counters["tracked"] = tracked;
  state.counters["frames"] = frames;
  state.counters["decode_ms"] = decode / double(clip.frames.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> clips(argv + 1, argv + argc);
  if (clips.empty()) {
    std::error_code e;
    for (const auto& entry : std::filesystem::directory_iterator(ROAD_CLIP_DIR, e))
      if (entry.path().extension() == ".Jpeg") clips.push_back(entry.path().string());
    std::sort(clips.begin(), clips.end());
  }
  if (clips.empty()) {
    std::fprintf(stderr, "road_bench: no clips in %s; build the examples first\n", ROAD_CLIP_DIR);
    return 1;
  }
  try {
    road::start_up({});
  } catch (const road::RoadError& e) {
    std::fprintf(stderr, "road_bench: %s\n", e.what());
    return 1;
  }
  for (const std::string& clip : clips)
    benchmark::RegisterBenchmark(("BM_Road/" + std::filesystem::path(clip).stem().string()).c_str(),
                                 [clip](benchmark::State& s) { road_benchmark(s, clip); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
