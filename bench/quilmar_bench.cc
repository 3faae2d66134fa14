// The batch program over synthetic movies of 30, 100 and 300 frames with 3,
// 5 and 7 objects: the movie and one chosen model per frame are written as
// files in the form the program reads, then each iteration is one whole run
// of the program's own code (reading the files, the precomputed tables, the
// event listing, writing the events text).  Reports frames per second.
//
// The movie: a grounded hand (object 0) and a grounded table (object 1)
// with blocks standing on it.  Every 30 frames the hand comes down on the
// next block, grips it, lifts it, puts it back and lets go.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/list_accessors.h"
#include "events/compute_services.h"
#include "quilmar/quilmar.h"
#include "stability/kinematic.h"
#include "stability/stable.h"
#include "bench/pick_up_movie.h"

namespace {

using namespace marlib;
using caldrakit::Num;
using caldrakit::Point;
using caldrakit::PolygonFrame;
using caldrakit::PolygonMovie;

// Writes the movie's files under a fresh directory and returns the base.
std::string write_movie(int objects, int frames) {
  char templ[] = "/tmp/quilmar-bench-XXXXXX";
  if (!mkdtemp(templ)) caldrakit::system_failure("mkdtemp");
  const std::string base = std::string(templ) + "/movie";
  fast_p = false;
  PolygonMovie movie;
  for (int t = 0; t < frames; ++t) {
    KinematicModel m;
    movie.push_back(pick_up_frame(objects, t, m));
    caldrakit::write_object_to_file(
        caldrakit::list({caldrakit::polygon_frame_to_value(movie.back()), kinematic_models_to_value({m})}),
        model_pathname(base, t));
  }
  caldrakit::write_object_to_file(caldrakit::polygon_movie_to_value(movie), polygon_movie_pathname(base));
  return base;
}

void BM_Quilmar(benchmark::State& state) {
  caldrakit::library_startup();
  events_startup();
  caldrakit::program = caldrakit::Value("quilmar");
  caldrakit::panic_p = true;
  const int objects = int(state.range(0)), frames = int(state.range(1));
  const std::string base = write_movie(objects, frames);
  for (auto _ : state) quilmar_main({"quilmar", base});
  state.counters["frames_per_second"] =
      benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["lines"] = double(caldrakit::read_file_lines(events_pathname(base)).size());
  std::filesystem::remove_all(std::filesystem::path(base).parent_path());
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int objects : {3, 5, 7})
    for (int frames : {30, 100, 300}) b->Args({objects, frames});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Quilmar)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
