// The batch program over long movies: a captured polygon movie looped
// (concatenated with itself) to 2,560, 5,120, 10,240 and 20,480 frames, with one
// model file per frame, as the program reads them.  Each benchmark is one
// whole run of the program's own code (reading the files, the precomputed
// tables, the event listing, writing the events text), so that the growth
// of the listing with the length of the movie shows.
//
//   long_movies_bench [benchmark options] [--keep DIR] [MOVIE.polygon-movie ...]
//
// Without movies it takes bench/data/lift-block-capture.polygon-movie (the
// bundled lift-block clip as ostrel captured it) and a made-up movie in
// which a hand picks up and puts down each of three blocks on a table in
// turn, 30 frames for each, its models given with it; the road's
// --polygon-movie of any clip serves as well.  The chosen models of a
// movie's frames are found once, as the interactive program's Models
// command finds them, and frame t of the long movie is frame t mod n of the
// movie with its model.
// With --keep, the events text of each run is copied to
// DIR/NAME-FRAMES-events.text, so that two builds can be compared.
//
// Benchmarks BM_LongMovie/NAME/FRAMES; counters: frames, lines (of the
// events text), ms_per_frame.  Instruction counts, repeatable on a loaded
// machine, come from callgrind with the collection limited to the run:
//
//   valgrind --tool=callgrind --toggle-collect='marlib::quilmar_main*'
//            build/bench/long_movies_bench --benchmark_filter=/10240
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/list_accessors.h"
#include "events/compute_services.h"
#include "examples/example_scene.h"
#include "images/image_size.h"
#include "models/parameters.h"
#include "quilmar/quilmar.h"
#include "stability/kinematic.h"
#include "stability/stable.h"
#include "bench/pick_up_movie.h"

namespace {

using namespace marlib;

struct Movie {
  caldrakit::PolygonMovie frames;
  MovieModels chosen;
};

std::string keep_dir;

// The name that stands for the made-up movie.
const char pick_ups[] = "pick-ups";

// The movie at `path` and its chosen models, found once.
const Movie& movie_at(const std::string& path) {
  static std::map<std::string, Movie> movies;
  auto found = movies.find(path);
  if (found != movies.end()) return found->second;
  Movie m;
  // The parameters the batch program runs with.
  width = 320;
  height = 240;
  fast_p = false;
  cheap_p = false;
  if (path == pick_ups) {
    for (int t = 0; t < 90; ++t) {
      KinematicModel model;
      m.frames.push_back(pick_up_frame(5, t, model));
      m.chosen.push_back({model});
    }
  } else {
    m.frames = caldrakit::polygon_movie_from_value(caldrakit::read_object_from_file(path));
    m.chosen = movie_models(m.frames, marlib::StabilityOptions{});
  }
  return movies.emplace(path, std::move(m)).first->second;
}

// Writes the movie looped to `frames` frames, with its model files, under a
// fresh directory, and returns the base.
std::string write_long_movie(const Movie& m, int frames) {
  char templ[] = "/tmp/long-movies-bench-XXXXXX";
  if (!mkdtemp(templ)) caldrakit::system_failure("mkdtemp");
  const std::string base = std::string(templ) + "/movie";
  caldrakit::PolygonMovie movie;
  const std::size_t n = m.frames.size();
  for (int t = 0; t < frames; ++t) {
    movie.push_back(m.frames[std::size_t(t) % n]);
    caldrakit::write_object_to_file(model_file_value(movie.back(), m.chosen[std::size_t(t) % n]),
                                    model_pathname(base, t));
  }
  caldrakit::write_object_to_file(caldrakit::polygon_movie_to_value(movie), polygon_movie_pathname(base));
  return base;
}

void long_movie(benchmark::State& state, const std::string& path, const std::string& name, int frames) {
  const Movie& m = movie_at(path);
  if (m.frames.empty()) {
    state.SkipWithError("the movie has no frames");
    return;
  }
  const std::string base = write_long_movie(m, frames);
  double ms = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    quilmar_main({"quilmar", base});
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  const std::string events = events_pathname(base);
  state.counters["frames"] = frames;
  state.counters["lines"] = double(caldrakit::read_file_lines(events).size());
  state.counters["ms_per_frame"] = ms / double(state.iterations()) / frames;
  if (!keep_dir.empty())
    std::filesystem::copy_file(events, keep_dir + "/" + name + "-" + std::to_string(frames) + "-events.text",
                               std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(std::filesystem::path(base).parent_path());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> movies;
  for (int n = 1; n < argc; ++n) {
    const std::string a = argv[n];
    if (a == "--keep" && n + 1 < argc) {
      keep_dir = argv[++n];
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "usage: long_movies_bench [benchmark options] [--keep DIR] [MOVIE.polygon-movie ...]\n");
      return 2;
    } else {
      movies.push_back(a);
    }
  }
  if (movies.empty()) movies = {LONG_MOVIES_DEFAULT, pick_ups};
  caldrakit::library_startup();
  events_startup();
  caldrakit::program = caldrakit::Value("quilmar");
  caldrakit::panic_p = true;
  for (const std::string& path : movies) {
    const std::string name = std::filesystem::path(path).stem().string();
    for (int frames : {2560, 5120, 10240, 20480})
      benchmark::RegisterBenchmark(("BM_LongMovie/" + name + "/" + std::to_string(frames)).c_str(),
                                   [path, name, frames](benchmark::State& s) { long_movie(s, path, name, frames); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
