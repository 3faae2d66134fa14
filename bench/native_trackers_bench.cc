// The native video-file trackers and the alternative trackers over one
// 300-frame 320 x 240 "Jpeg" video made here: a green disc crossing a grey
// background while a red square slides under it.
//
//   Chmt        the hue-histogram and motion tracker, without and with the
//               annotated video;
//   Rfbt        the template tracker (search radii 6, 6, 20, every pixel
//               of the template, motion windows on);
//   EllipseFit  sde:track of two ellipses, the disc by its colour and the
//               square by its motion;
//   Snake       a closed contour of 12 points (window half-width 2) fitted
//               around the disc in every frame's grey image.
//
// Each reports frames per second; the trackers' own progress text goes to
// /dev/null while they run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/reader.h"
#include "images/image.h"
#include "images/planes.h"
#include "images/video.h"
#include "tracking/chmt.h"
#include "tracking/ellipse_fit.h"
#include "tracking/snake.h"
#include "tracking/template_tracker.h"

namespace {

constexpr int kFrames = 300, kHeight = 240, kWidth = 320;

double disc_x(int t) { return 40 + 0.8 * t; }
int square_x(int t) { return 20 + (t % 200); }

// The video, written once into a private directory.
const std::string& video() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "native_trackers_bench.XXXXXX").string();
    if (!::mkdtemp(dir.data())) std::abort();
    std::string p = dir + "/clip.Jpeg";
    caldrakit::NativeVideoPort* port = caldrakit::open_video_output_file(p.c_str(), 0, kFrames);
    for (int t = 0; t < kFrames; ++t) {
      caldrakit::begin_video_frame(kWidth, kHeight, 255);
      std::uint8_t* q = caldrakit::put_video_rgb();
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x, q += 3) {
          int r = 128, g = 128, b = 128;
          if (x >= square_x(t) && x < square_x(t) + 30 && y >= 150 && y < 180) r = 220, g = 30, b = 30;
          const double dx = x - disc_x(t), dy = y - 100.0;
          if (dx * dx + dy * dy <= 20 * 20) r = 40, g = 200, b = 40;
          q[0] = std::uint8_t(r), q[1] = std::uint8_t(g), q[2] = std::uint8_t(b);
        }
      caldrakit::end_video_frame();
    }
    caldrakit::close_video_output_port(port);
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); });
    return p;
  }();
  return path;
}

// Standard output goes to /dev/null while the tracker runs.
class Quiet {
 public:
  Quiet() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

void frames_per_second(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void Chmt(benchmark::State& state) {
  const std::string& in = video();
  const std::string out = std::filesystem::path(in).parent_path() / "clip-tracked.Jpeg";
  const double grey[] = {85.0 / 255};
  marlib::ChmtParameters p;
  p.exclusion_radius = 20.0 / 255;
  p.hue_bin_width = 10;
  p.colour_mass = 100;
  p.hue_merge_distance = 20;
  p.colour_proximity = 2;
  p.squared_motion_threshold = 30 * 30;
  p.motion_mass = 50;
  p.motion_proximity = 6;
  p.write = int(state.range(0));
  p.excluded = 1;
  p.excluded_red = grey;
  p.excluded_green = grey;
  for (auto _ : state) {
    Quiet quiet;
    benchmark::DoNotOptimize(marlib::chmt(in.c_str(), out.c_str(), 0, p));
  }
  frames_per_second(state);
}
BENCHMARK(Chmt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void Rfbt(benchmark::State& state) {
  const std::string& in = video();
  const std::string out = std::filesystem::path(in).parent_path() / "clip-tracked.Jpeg";
  for (auto _ : state) {
    Quiet quiet;
    benchmark::DoNotOptimize(
        marlib::rfbt(in.c_str(), out.c_str(), 0, 6, 6, 20, 1, 500.0, 0.5, 100, 2, 30 * 30, 200, 6, 0, 0, 0, 0, 0));
  }
  frames_per_second(state);
}
BENCHMARK(Rfbt)->Unit(benchmark::kMillisecond);

void EllipseFit(benchmark::State& state) {
  const std::string& in = video();
  const caldrakit::Value ellipses = caldrakit::read_from_string("(#(ELLIPSE 40 100 0 20 20) #(ELLIPSE 35 165 0 15 15))");
  const caldrakit::Value types = caldrakit::read_from_string("(RGB NFM)");
  for (auto _ : state) benchmark::DoNotOptimize(marlib::sde_track(ellipses, types, in, "Jpeg", false));
  frames_per_second(state);
}
BENCHMARK(EllipseFit)->Unit(benchmark::kMillisecond);

void Snake(benchmark::State& state) {
  std::vector<caldrakit::Value> greys;
  for (const caldrakit::Ppm& f : caldrakit::video_file_to_pnm_movie(video(), "Jpeg"))
    greys.push_back(caldrakit::to_value(caldrakit::ppm_to_pgm(f)));
  std::vector<caldrakit::Value> contours;
  for (int t = 0; t < kFrames; ++t) {
    std::string points = "(";
    for (int k = 0; k < 12; ++k) {
      const double a = k * M_PI / 6;
      points += "#(" + std::to_string(int(std::lround(disc_x(t) + 26 * std::cos(a)))) + " " +
                std::to_string(int(std::lround(100 + 26 * std::sin(a)))) + ") ";
    }
    contours.push_back(caldrakit::read_from_string(points + ")"));
  }
  for (auto _ : state) {
    Quiet quiet;
    for (int t = 0; t < kFrames; ++t)
      benchmark::DoNotOptimize(marlib::closed_snake(greys[t], 2, contours[t], 1, 1, 1, 0, 13));
  }
  frames_per_second(state);
}
BENCHMARK(Snake)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
