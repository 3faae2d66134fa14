// Video files: reading and writing 300 frames of 320 x 240 as "Jpeg" and
// "Mpeg1" files, side by side with the codec tools doing the same work on
// the same frames in the same run (cjpeg and djpeg, one process a frame as
// they work; ffmpeg, one process for the whole movie).  Every case reports
// frames a second; the tools' cases are timed from start to exit.
//
// The frames are ffmpeg's testsrc2 pattern (moving shapes, gradients and
// text), made once into a scratch directory under /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "images/image.h"
#include "images/pnm.h"
#include "images/video.h"

namespace {

using namespace caldrakit;

constexpr int frames = 300, width = 320, height = 240;

// Runs the program with standard input and output from and to the files
// (empty: /dev/null), started with posix_spawnp so that the size of this
// process costs the start nothing; false unless it exits with status 0.
bool run(const std::vector<std::string>& argv, const std::string& in = "", const std::string& out = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string numbered(const std::string& dir, const char* prefix, int i, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "/%s%03d.%s", prefix, i + 1, ext);
  return dir + name;
}

struct Movie {
  std::string dir;
  std::vector<Image> images;

  Movie() {
    library_startup();
    std::string pattern = "/tmp/video_bench.XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    if (!run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
              "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=30", "-frames:v",
              std::to_string(frames), "-f", "image2", dir + "/f%03d.ppm"})) {
      std::fprintf(stderr, "video_bench: ffmpeg could not make the frames\n");
      std::exit(1);
    }
    for (int i = 0; i < frames; ++i) images.push_back(read_pnm(numbered(dir, "f", i, "ppm")));
    pnm_movie_to_video_file(images, dir + "/m.Jpeg", "Jpeg");
    pnm_movie_to_video_file(images, dir + "/m.Mpeg1", "Mpeg1");
    for (int i = 0; i < frames; ++i) run({"cjpeg", "-quality", "75", numbered(dir, "f", i, "ppm")}, "", numbered(dir, "j", i, "jpg"));
  }
  ~Movie() {
    std::error_code e;
    std::filesystem::remove_all(dir, e);
  }
};

Movie& movie() {
  static Movie m;
  return m;
}

void report(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_JpegWrite_Ours(benchmark::State& state) {
  Movie& m = movie();
  for (auto _ : state) pnm_movie_to_video_file(m.images, m.dir + "/w.Jpeg", "Jpeg");
  report(state);
}

void BM_JpegWrite_Cjpeg(benchmark::State& state) {
  Movie& m = movie();
  for (auto _ : state)
    for (int i = 0; i < frames; ++i)
      if (!run({"cjpeg", "-quality", "75", numbered(m.dir, "f", i, "ppm")}, "", m.dir + "/w.jpg")) state.SkipWithError("cjpeg failed");
  report(state);
}

// Every frame read into a ppm and dropped, as the tools write each and go
// on; the whole movie kept in memory is the _Movie case.
int read_frames(const std::string& path, const std::string& type) {
  VideoInputPort port = open_video_input_file(path, type);
  int n = 0;
  while (auto frame = read_ppm_from_video_input_port(port)) {
    benchmark::DoNotOptimize(frame->red.bytes());
    ++n;
  }
  close_video_input_port(port);
  return n;
}

void BM_JpegRead_Ours(benchmark::State& state) {
  Movie& m = movie();
  for (auto _ : state)
    if (read_frames(m.dir + "/m.Jpeg", "Jpeg") != frames) state.SkipWithError("wrong frame count");
  report(state);
}

void BM_JpegRead_Ours_Movie(benchmark::State& state) {
  Movie& m = movie();
  for (auto _ : state) {
    std::vector<Ppm> read = video_file_to_pnm_movie(m.dir + "/m.Jpeg", "Jpeg");
    if (read.size() != std::size_t(frames)) state.SkipWithError("wrong frame count");
    benchmark::DoNotOptimize(read);
  }
  report(state);
}

void BM_JpegRead_Djpeg(benchmark::State& state) {
  Movie& m = movie();
  for (auto _ : state)
    for (int i = 0; i < frames; ++i)
      if (!run({"djpeg", "-ppm", numbered(m.dir, "j", i, "jpg")}, "", m.dir + "/r.ppm")) state.SkipWithError("djpeg failed");
  report(state);
}

void BM_Mpeg1Write_Ours(benchmark::State& state) {
  Movie& m = movie();
  for (auto _ : state) pnm_movie_to_video_file(m.images, m.dir + "/w.Mpeg1", "Mpeg1");
  report(state);
}

// The same pictures: intra only, quantiser scale 8, one thread (one slice).
void BM_Mpeg1Write_Ffmpeg(benchmark::State& state) {
  Movie& m = movie();
  for (auto _ : state)
    if (!run({"ffmpeg", "-v", "error", "-y", "-framerate", "30", "-i", m.dir + "/f%03d.ppm", "-c:v", "mpeg1video",
              "-g", "1", "-bf", "0", "-qscale:v", "8", "-threads", "1", "-f", "mpeg1video", m.dir + "/w.mpg"}))
      state.SkipWithError("ffmpeg failed");
  report(state);
}

void BM_Mpeg1Read_Ours(benchmark::State& state) {
  Movie& m = movie();
  for (auto _ : state)
    if (read_frames(m.dir + "/m.Mpeg1", "Mpeg1") != frames) state.SkipWithError("wrong frame count");
  report(state);
}

// Decoded to RGB frames and dropped, one decoding thread.
void BM_Mpeg1Read_Ffmpeg(benchmark::State& state) {
  Movie& m = movie();
  for (auto _ : state)
    if (!run({"ffmpeg", "-v", "error", "-threads", "1", "-i", m.dir + "/m.Mpeg1", "-f", "rawvideo", "-pix_fmt",
              "rgb24", "-y", "/dev/null"}))
      state.SkipWithError("ffmpeg failed");
  report(state);
}

BENCHMARK(BM_JpegWrite_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegWrite_Cjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegRead_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegRead_Ours_Movie)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegRead_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mpeg1Write_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mpeg1Write_Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mpeg1Read_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mpeg1Read_Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
