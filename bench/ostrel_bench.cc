// The interactive program's commands on a captured movie of 100 frames with
// three objects (the hand and two blocks), run in this process under an X
// server of the benchmark's own, with ostrel's window panes, its frame
// grabber over the simulated device (so stored frames reach the display
// pane through the viewfinder's shared image, as in the program) and the
// frames and code frames in the frame store:
//
//   BM_ModelsCommand/servers:N  the Models command, locally (N = 0: the
//                               search of every frame with the display pane
//                               redrawn after each, as the command does) and
//                               with N compute servers on loopback (copies of
//                               ostrel in server form; build ostrel first);
//   BM_Play/mode:M              the Play command at 30 frames a second over
//                               the whole movie, in Movie&Poly (M = 0, the
//                               mode a capture leaves) and in Movie (M = 1);
//                               the interval is the mean (and the longest)
//                               time from one frame shown to the next,
//                               against 1/30 s;
//   BM_Postscript               the export of the whole movie into a scratch
//                               directory, per frame.
//
// The movie: one capture of the bundled clip (examples/, lift-block.Jpeg:
// the hand lifts the red block off the blue one and puts it down), made by
// ostrel on the simulated device and saved whole with Save, is kept in
// bench/data/lift-block-capture.Jpeg and .polygon-movie.  The capture is
// shorter than 100 frames; the benchmark holds its first frame still before
// it and its last frame after it (as the clip itself holds them) to make
// 100.  The code frames are the tracker's own, tracked off line from the
// stored frames with the tracker's start-up colour boxes, as in the capture.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/compute_servers.h"
#include "capture/frame_store.h"
#include "capture/test/grabber/sim_device.h"
#include "capture/tracker.h"
#include "core/files.h"
#include "core/globals.h"
#include "events/primitives.h"
#include "geometry/point.h"
#include "images/image.h"
#include "images/image_size.h"
#include "images/video.h"
#include "models/parameters.h"
#include "ostrel/app.h"
#include "ostrel/colour_classes.h"
#include "ostrel/command_line.h"
#include "ostrel/commands.h"
#include "ostrel/export.h"
#include "ostrel/grabber.h"
#include "ostrel/renderer.h"
#include "ostrel/viewer.h"
#include "recognition/road.h"
#include "recognition/servers.h"
#include "remote/client.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "toolkit/test/drawing_session.h"

namespace {

using namespace caldrakit;

constexpr int kFrames = 100;
constexpr int kHeight = 240, kWidth = 320;

std::string capture_file(const std::string& extension) {
  return benchservers::source_dir() + "/bench/data/lift-block-capture." + extension;
}

// The slot of the capture that frame f of the 100 shows.
int source_frame(int f, int captured) {
  const int lead = (kFrames - captured) / 2;
  return std::clamp(f - lead, 0, captured - 1);
}

Window make_pane(int x, int y, int w, int h) {
  Window p = XCreateSimpleWindow(display_, window, x, y, unsigned(w), unsigned(h), 1, foreground.pixel,
                                 background.pixel);
  XSelectInput(display_, p, ExposureMask);
  return p;
}

// The program's grabber with the time of every frame it shows noted.
class TimedGrabber : public ostrel::Grabber {
 public:
  explicit TimedGrabber(std::unique_ptr<ostrel::Grabber> g) : g_(std::move(g)) {}
  std::vector<std::chrono::steady_clock::time_point> shown;

  void startup_with_viewfinder(int h, int w, int slots, bool u) override { g_->startup_with_viewfinder(h, w, slots, u); }
  void turn_on_viewfinder(int every) override { g_->turn_on_viewfinder(every); }
  void turn_on_polygon_tracker(int first, int every, int bound, bool hull) override {
    g_->turn_on_polygon_tracker(first, every, bound, hull);
  }
  void turn_on_polygon_tracker_with_capturing(int first, int every, int bound, bool hull) override {
    g_->turn_on_polygon_tracker_with_capturing(first, every, bound, hull);
  }
  void turn_off() override { g_->turn_off(); }
  void capture_frames(int first, int every, int n) override { g_->capture_frames(first, every, n); }
  void show_frame(int slot) override {
    shown.push_back(std::chrono::steady_clock::now());
    g_->show_frame(slot);
  }
  void show_code_frame(int slot) override {
    shown.push_back(std::chrono::steady_clock::now());
    g_->show_code_frame(slot);
  }
  int current_frame() override { return g_->current_frame(); }
  void interruptible_usleep(long us) override { g_->interruptible_usleep(us); }
  void shutdown() override { g_->shutdown(); }

 private:
  std::unique_ptr<ostrel::Grabber> g_;
};

// The program as a capture leaves it: the window's display and message
// panes, the grabber started and turned off, the movie in the frame store
// and in the analysis the commands are handed, Movie&Poly mode, frame 0
// shown.
class Program {
 public:
  Program() {
    benchservers::start_up_as_ostrel();
    ostrel::reset_application_globals();
    ostrel::reset_colour_classes();
    // The settings of a command line without options, then the frame size
    // the window's set-up fixes.
    ostrel::Options options = ostrel::parse_command_line({"ostrel"});
    ostrel::settle_parameters(options);
    marlib::width = kWidth;
    marlib::height = kHeight;

    const std::vector<Ppm> frames = video_file_to_pnm_movie(capture_file("Jpeg"), "Jpeg");
    const PolygonMovie captured = polygon_movie_from_value(read_object_from_file(capture_file("polygon-movie")));
    if (frames.empty() || frames.size() != captured.size() || frames[0].width() != kWidth ||
        frames[0].height() != kHeight) {
      std::fprintf(stderr, "ostrel_bench: %s and its polygon movie do not make one capture\n",
                   capture_file("Jpeg").c_str());
      std::exit(1);
    }
    captured_ = int(captured.size());

    session_ = std::make_unique<toolkittest::Session>(24);
    {
      XlibGuard guard;
      display_pane_width = kWidth;
      display_pane_height = kHeight;
      who_line_height = text_height + 4;
      XResizeWindow(display_, window, kWidth + 6, kHeight + who_line_height + 10);
      display_pane = make_pane(2, 2, kWidth, kHeight);
      message_pane = make_pane(2, kHeight + 6, kWidth, who_line_height);
      XMapSubwindows(display_, window);
      XMapRaised(display_, window);
      XSync(display_, False);
    }
    caldrakit::redraw_procedure = [this] { ostrel::redraw_procedure(analysis_); };
    clear_display_pane_p = true;

    // The device delivers no frame unless asked: nothing draws behind the
    // commands' backs.
    grabbersim::reset();
    grabbersim::queue(std::vector<std::uint8_t>(std::size_t(kHeight) * kWidth * 4, 0));
    auto timed = std::make_unique<TimedGrabber>(ostrel::make_device_grabber());
    timed_ = timed.get();
    ostrel::grabber = std::move(timed);
    ostrel::grabber->startup_with_viewfinder(kHeight, kWidth, kFrames, true);
    ostrel::grabber->turn_off();

    for (int s = 0; s < kFrames; ++s) {
      const Ppm& p = frames[std::size_t(source_frame(s, captured_))];
      const std::uint8_t *r = p.red.bytes(), *g = p.green.bytes(), *b = p.blue.bytes();
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const std::size_t k = std::size_t(y) * kWidth + std::size_t(x);
          marlib::meteor_set_pixel(s, y, x, r[k] << 16 | g[k] << 8 | b[k]);
        }
    }
    marlib::meteor_reset_hack_track();
    for (int s = 0; s < kFrames; ++s)
      marlib::meteor_offline_tracker(s, kHeight, kWidth, 1, 1, 0, 1, 1, marlib::meteor_motion_threshold.load(),
                                     marlib::meteor_colour_pixel_mass_threshold.load(),
                                     marlib::meteor_colour_proximity_threshold.load(),
                                     marlib::meteor_motion_pixel_mass_threshold.load(),
                                     marlib::meteor_motion_proximity_threshold.load());

    PolygonMovie& movie = analysis_.movie.emplace().polygons;
    for (int f = 0; f < kFrames; ++f) movie.push_back(captured[std::size_t(source_frame(f, captured_))]);
    analysis_.models.reset();
    ostrel::start = 0;
    ostrel::end = kFrames - 1;
    ostrel::first_frame = 0;
    ostrel::last_frame = kFrames - 1;
    ostrel::t = 0;
    ostrel::i = 0;
    ostrel::mode = ostrel::Mode::MOVIE_AND_POLYGONS;
    redraw_display_pane();
    check_pane_shows_slot(0);
  }

  // The display pane must show the stored frame (but for the polygons drawn
  // over it), or the figures would time drawing that never happens.
  static void check_pane_shows_slot(int slot) {
    XlibGuard guard;
    XSync(display_, False);
    XImage* image = XGetImage(display_, display_pane, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    long same = 0;
    for (int y = 0; image != nullptr && y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if ((XGetPixel(image, x, y) & 0xFFFFFF) == (unsigned long)(marlib::meteor_get_pixel(slot, y, x))) ++same;
    if (image != nullptr) XDestroyImage(image);
    if (same < long(kWidth) * kHeight * 9 / 10) {
      std::fprintf(stderr, "ostrel_bench: the display pane does not show the stored frame (%ld of %d pixels)\n",
                   same, kWidth * kHeight);
      std::exit(1);
    }
  }

  ~Program() {
    ostrel::grabber->shutdown();
    ostrel::grabber.reset();
    grabbersim::remove_segment();
    session_.reset();
  }

  int captured() const { return captured_; }
  ostrel::Analysis& analysis() { return analysis_; }
  TimedGrabber& timed() { return *timed_; }

  // The models and events of the movie, computed here once.
  void ensure_models_and_events() {
    if (analysis_.models && !ostrel::events.empty()) return;
    ostrel::models_command(analysis_);
    ostrel::events = recognition::movie_events(analysis_.movie->polygons, analysis_.movie->colours, *analysis_.models,
                                               marlib::StabilityOptions{}, marlib::current_event_switches());
  }

 private:
  ostrel::Analysis analysis_;
  std::unique_ptr<toolkittest::Session> session_;
  int captured_ = 0;
  TimedGrabber* timed_ = nullptr;
};

Program& program_state() {
  static Program p;
  return p;
}

void report_movie(benchmark::State& state) {
  const PolygonMovie& movie = program_state().analysis().movie->polygons;
  state.counters["frames"] = double(movie.size());
  state.counters["captured"] = double(program_state().captured());
  state.counters["objects"] = double(movie.empty() ? 0 : movie[0].size());
}

// Seconds per frame of the movie.
benchmark::Counter per_frame() {
  return benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ModelsCommand(benchmark::State& state) {
  ostrel::Analysis& analysis = program_state().analysis();
  const int count = int(state.range(0));
  if (count > 0) {
    benchservers::start_servers_on_loopback(count);
    recognition::send_parameters(marlib::current_switches(), marlib::current_event_switches());
  }
  long models = 0;
  for (auto _ : state) {
    analysis.models.reset();
    ostrel::models_command(analysis);
    {
      XlibGuard guard;
      XSync(display_, False);
    }
    models = 0;
    for (const auto& ms : *analysis.models) models += long(ms.size());
  }
  if (count > 0) marlib::shutdown_servers();
  marlib::servers = kNil;
  report_movie(state);
  state.counters["chosen_models"] = double(models);
  // 1 when frames may reuse an earlier frame's models locally (-cache).
  state.counters["cache"] = marlib::cache_p ? 1 : 0;
  state.counters["s/frame"] = per_frame();
  state.counters["frames/s"] = benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ModelsCommand)->ArgName("servers")->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Play(benchmark::State& state) {
  Program& p = program_state();
  p.ensure_models_and_events();
  const ostrel::Mode kept = ostrel::mode;
  ostrel::mode = state.range(0) == 0 ? ostrel::Mode::MOVIE_AND_POLYGONS : ostrel::Mode::MOVIE;
  frame_rate = 30.0;
  ostrel::first_frame = 0;
  ostrel::last_frame = kFrames - 1;
  // From each frame shown to the next: the 100 frames of a play, and the
  // last of them to the frame its closing redraw shows.
  std::vector<double> intervals;
  for (auto _ : state) {
    p.timed().shown.clear();
    ostrel::play_command(p.analysis());
    {
      // Until the server has drawn the last frame and the closing redraw.
      XlibGuard guard;
      XSync(display_, False);
    }
    const auto& shown = p.timed().shown;
    for (std::size_t k = 1; k < shown.size(); ++k)
      intervals.push_back(std::chrono::duration<double>(shown[k] - shown[k - 1]).count());
  }
  ostrel::mode = kept;
  report_movie(state);
  double sum = 0, longest = 0;
  for (double d : intervals) {
    sum += d;
    longest = std::max(longest, d);
  }
  const double mean = intervals.empty() ? 0 : sum / double(intervals.size());
  state.counters["interval_ms"] = 1000.0 * mean;
  state.counters["longest_ms"] = 1000.0 * longest;
  state.counters["target_ms"] = 1000.0 / 30.0;
  state.counters["intervals"] = double(intervals.size());
}
BENCHMARK(BM_Play)->ArgName("mode")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_Postscript(benchmark::State& state) {
  Program& p = program_state();
  p.ensure_models_and_events();
  char pattern[] = "/tmp/ostrel_bench.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const std::string dir = pattern;
  ostrel::pathname = dir + "/run";
  long files = 0;
  for (auto _ : state) {
    ostrel::postscript_command(p.analysis());
    state.PauseTiming();
    files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      ++files;
      std::filesystem::remove(e.path());
    }
    state.ResumeTiming();
  }
  ostrel::pathname.reset();
  std::filesystem::remove_all(dir);
  report_movie(state);
  state.counters["files"] = double(files);
  state.counters["s/frame"] = per_frame();
}
BENCHMARK(BM_Postscript)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
