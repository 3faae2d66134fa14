// The real-time tracker per frame, as the frame handler calls it (frame
// stored, code frame kept, ellipses and hull polygons), at 320 x 240 and
// 640 x 480, on synthetic frames:
//
//   Colour   eight still squares of the four colours on grey: colour
//            classes, clustering, ellipses and hulls, no motion;
//   Motion   the same squares and a dark block that moves 24 pixels every
//            frame: two moving objects a frame as well;
//   Outline  Motion with traced outlines in place of hulls;
//   Flicker  every pixel changes every frame (black and white alternate):
//            one moving object over the whole grid, the flood's worst case
//            (at 640 x 480 its top 140 grid rows: an object more than 150
//            rows high has more vertices than a polygon may hold);
//   Hand     a camera's view: four blocks of the four colours on a grey
//            ground, a textured skin-coloured hand moving over them, a
//            slight blur, flickering light and sensor noise.
//
// Where OpenCV is installed (libopencv-dev; the project does not need it)
// BM_OpenCvContours runs, on the same frames, what one would write with it
// instead: a half-resolution resize, HSV conversion, inRange per class,
// absolute-difference motion, dilation of the colour for the clearing,
// then findContours, moments and convexHull of every mask;
// BM_OpenCvComponents is the same with connectedComponentsWithStats in
// place of the contours.  OpenCV runs on one thread, as the tracker does.
// Compare them in one run, for example
//
//   build/bench/tracker_bench --benchmark_filter='(Tracker|OpenCv).*scene:4'
//
// Every case also reports the heap allocations made while frames were
// tracked (operator new and malloc, calloc and realloc are counted), per
// frame; the tracker must make none.
//
// BM_FrameHandler runs the whole frame-handler path on the Colour and
// Motion scenes: the simulated device (step mode) writes the frame into
// the mapping and raises the frame signal; the handler copies it, tracks it
// with storing and hull polygons, copies it into the viewfinder's shared
// image, puts that into a window of an Xvfb server of its own and draws the
// latest polygons over it, then flushes.  With sync 1 every frame also
// waits for the server (XSync), so the server's share is counted too;
// the allocations counted then are the XSync's own, made by the main
// program outside the handler.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <tuple>
#include <vector>

#include "capture/frame_handler.h"
#include "capture/grabber.h"
#include "capture/test/grabber/sim_device.h"
#include "capture/tracker.h"
#include "core/sanitizers.h"
#include "examples/scene.h"
#include "toolkit/test/xvfb.h"

#ifdef TRACKER_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long> allocations{0};
}

// Every allocation of the process is counted; the cases read the count
// around the frames they track.  Not in a sanitized build: the sanitizer's
// run-time allocates before it has set itself up, and must hand out and
// take back every block itself (the cases then say the allocations are not
// counted).
#if !CALDRA_SANITIZED_BUILD
extern "C" void* malloc(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
extern "C" void free(void* p) { __libc_free(p); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
#endif

namespace {

using namespace marlib;

enum Scene { kColour, kMotion, kOutline, kFlicker, kHand };

struct Frame {
  int height, width;
  std::vector<std::uint8_t> bytes;
  Frame(int h, int w, int grey) : height(h), width(w), bytes(std::size_t(h) * w * 4) { rect(0, w - 1, 0, h - 1, grey, grey, grey); }
  void rect(int x0, int x1, int y0, int y1, int r, int g, int b) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        std::uint8_t* p = &bytes[(std::size_t(y) * width + x) * 4];
        p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r), p[3] = 0;
      }
  }
};

// The scene's frames, scaled to the size (the 320 x 240 layout doubled at
// 640 x 480); the benchmark plays them in a loop.
std::vector<Frame> hand_frames(int height, int width);

std::vector<Frame> make_frames(Scene scene, int height, int width) {
  const int k = width / 320;
  std::vector<Frame> frames;
  if (scene == kHand) return hand_frames(height, width);
  if (scene == kFlicker) {
    const int rows = height < 280 ? height : 280;
    for (int grey : {0, 255}) {
      Frame f(height, width, 128);
      f.rect(0, width - 1, 0, rows - 1, grey, grey, grey);
      frames.push_back(std::move(f));
    }
    return frames;
  }
  const int colours[4][3] = {{150, 60, 60}, {60, 120, 80}, {60, 90, 140}, {180, 170, 80}};
  const int steps = scene == kColour ? 1 : 8;
  for (int s = 0; s < steps; ++s) {
    Frame f(height, width, 128);
    for (int q = 0; q < 8; ++q) {
      int x = (20 + 36 * q) * k, y = (q % 2 ? 20 : 180) * k;
      f.rect(x, x + 24 * k - 1, y, y + 24 * k - 1, colours[q % 4][0], colours[q % 4][1], colours[q % 4][2]);
    }
    if (scene != kColour) {
      int x = (40 + 24 * s) * k;
      f.rect(x, x + 40 * k - 1, 90 * k, 130 * k - 1, 40, 40, 40);
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

// The Hand scene: 32 frames in which a hand (a palm and an arm from the top
// edge, skin with a coarse texture) moves over four blocks on the bundled
// scenes' table, drawn at 320 x 240 scale k, then recorded by the bundled
// scenes' camera (blur, flickering light, sensor noise).
std::vector<Frame> hand_frames(int height, int width) {
  const double k = width / 320.0;
  const double blocks[4][7] = {// x0 x1 y0 y1 (320 x 240 pixels), red, green, blue
                               {40, 79, 150, 189, 133, 60, 67},
                               {100, 139, 160, 199, 60, 120, 80},
                               {170, 209, 150, 189, 57, 84, 112},
                               {240, 279, 165, 204, 180, 170, 80}};
  std::vector<Frame> frames;
  std::vector<double> scene(std::size_t(height) * width * 3);
  for (int t = 0; t < 32; ++t) {
    const double palm_x = 60 + 6.5 * t, palm_y = 90 + 40 * std::sin(0.2 * t);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double* p = &scene[(std::size_t(y) * width + x) * 3];
        const double u = x / k, v = y / k;
        p[0] = p[1] = p[2] = table_grey(v, 240);
        for (const auto& b : blocks)
          if (u >= b[0] && u <= b[1] && v >= b[2] && v <= b[3]) p[0] = b[4], p[1] = b[5], p[2] = b[6];
        const double dx = u - palm_x, dy = v - palm_y;
        const bool palm = dy <= 0 && dy >= -27 && dx >= -20 && dx < 20;
        const bool arm = dy < -27 && dx >= -12 && dx < 12;
        if (palm || arm) skin_colour(dx, dy, 0, p);
      }
    const std::vector<std::uint8_t> rgb = camera_frame(scene, width, height, t, 0);
    Frame f(height, width, 0);
    // Red, green, blue into blue, green, red bytes.
    for (std::size_t i = 0; i < std::size_t(height) * width; ++i)
      for (std::size_t c = 0; c < 3; ++c) f.bytes[i * 4 + 2 - c] = rgb[i * 3 + c];
    frames.push_back(std::move(f));
  }
  return frames;
}

// The frames of a scene, made once per size (the Hand scene's take a
// while) and kept for every case that plays them.
const std::vector<Frame>& frames_of(Scene scene, int height, int width) {
  static std::map<std::tuple<int, int, int>, std::vector<Frame>> made;
  auto key = std::make_tuple(int(scene), height, width);
  auto it = made.find(key);
  if (it == made.end()) it = made.emplace(key, make_frames(scene, height, width)).first;
  return it->second;
}

void BM_Tracker(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const int width = static_cast<int>(state.range(1)), height = width * 3 / 4;
  const int slots = 64;
  std::vector<std::uint8_t> store(std::size_t(slots) * (height / 2) * width * 3);
  std::vector<std::uint8_t> codes(std::size_t(slots) * (height / 2) * (width / 2));
  meteor_frames = store.data();
  meteor_code_frames = codes.data();
  meteor_height = height;
  meteor_width = width;
  meteor_uninterlaced = 1;
  meteor_frame_slots = slots;
  if (!meteor_tracker_malloc(height, width)) {
    state.SkipWithError("tracker buffers");
    return;
  }
  meteor_reset_hack_track();
  meteor_starting = 1;
  meteor_conjuring = 0;
  const std::vector<Frame>& frames = frames_of(scene, height, width);
  const int hull = scene == kOutline ? 0 : 1;
  long objects = 0, frames_tracked = 0, slot = 0;
  auto track = [&](const Frame& f) {
    meteor_tracker(f.bytes.data(), static_cast<int>(slot), height, width, 1, 1, 1, 1, 1, hull, 24, 60, 4, 200, 8);
    objects += get_object_k(static_cast<int>(slot));
    slot = (slot + 1) % slots;
  };
  for (const Frame& f : frames) track(f);  // warm: the tables' pages, the previous frame
  objects = 0;
  {
    // The count must see an allocation, or a zero below means nothing.
    const long seen = allocations.load();
    void* probe = std::malloc(16);
    benchmark::DoNotOptimize(probe);
    std::free(probe);
    if (allocations.load() == seen) {
      state.SkipWithError("allocations are not counted");
      return;
    }
  }
  const long before = allocations.load();
  for (auto _ : state) {
    track(frames[frames_tracked % frames.size()]);
    ++frames_tracked;
  }
  const long made = allocations.load() - before;
  state.counters["objects_per_frame"] = double(objects) / double(frames_tracked);
  state.counters["allocations_per_frame"] = double(made) / double(frames_tracked);
  state.counters["frames_per_second"] = benchmark::Counter(double(frames_tracked), benchmark::Counter::kIsRate);
  meteor_tracker_free();
  meteor_frames = nullptr;
  meteor_code_frames = nullptr;
}

void BM_FrameHandler(benchmark::State& state) {
  const auto scene = static_cast<Scene>(state.range(0));
  const int width = static_cast<int>(state.range(1)), height = width * 3 / 4;
  const bool sync = state.range(2) != 0;
  const int slots = 200;
  toolkittest::XvfbServer server(24, 800, 600);
  Display* display = XOpenDisplay(server.name().c_str());
  if (display == nullptr) {
    state.SkipWithError("no display");
    return;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  grabbersim::reset();
  const std::vector<Frame>& loop = frames_of(scene, height, width);
  for (const Frame& f : loop) grabbersim::queue(f.bytes);
  grabbersim::cycle();
  meteor_reset_hack_track();
  meteor_startup_with_viewfinder(height, width, slots, 1, display, DefaultScreen(display), window, 640, 480);
  meteor_turn_on_viewfinder(1);
  auto turn_on = [&] { meteor_turn_on_polygon_tracker_with_capturing(0, 1, slots, 1); };
  turn_on();
  long frames_handled = 0, objects = 0;
  auto handle = [&] {
    grabbersim::deliver();
    if (sync) XSync(display, False);
    objects += get_object_k(get_current_frame());
    if (meteor_l.load() == 0) turn_on();
    ++frames_handled;
  };
  for (std::size_t k = 0; k < loop.size(); ++k) handle();  // warm
  XSync(display, False);
  frames_handled = objects = 0;
  const long before = allocations.load();
  for (auto _ : state) handle();
  const long made = allocations.load() - before;
  XSync(display, False);
  state.counters["objects_per_frame"] = double(objects) / double(frames_handled);
  state.counters["allocations_per_frame"] = double(made) / double(frames_handled);
  state.counters["frames_per_second"] = benchmark::Counter(double(frames_handled), benchmark::Counter::kIsRate);
  meteor_turn_off();
  meteor_shutdown();
  meteor_unblock();
  grabbersim::remove_segment();
  XCloseDisplay(display);
}
BENCHMARK(BM_FrameHandler)
    ->ArgNames({"scene", "width", "sync"})
    ->ArgsProduct({{kColour, kMotion}, {320, 640}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"scene", "width"});
  for (int scene : {kColour, kMotion, kOutline, kFlicker, kHand})
    for (int width : {320, 640}) b->Args({scene, width});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Tracker)->Apply(Sizes);

#ifdef TRACKER_BENCH_OPENCV
// The OpenCV pipeline on the frames of a scene: the classes by the
// tracker's default boxes (hue in OpenCV's half degrees, saturation and
// value in 0..255), the tracker's default thresholds.
struct OpenCvPipeline {
  int height, width;
  cv::Mat half, bgr, previous, hsv, low, diff, grey, moving, near, kernel;
  cv::Mat masks[5];  // moving, red, green, blue, yellow
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Point> hull;
  cv::Mat labels, stats, centroids;
  bool first = true;
  long objects = 0;

  OpenCvPipeline(int h, int w) : height(h), width(w) {
    kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
  }
  static cv::Scalar hsv_of(int h, int s, int v) { return cv::Scalar(h / 2.0, s * 2.55, v * 2.55); }

  // Resize, HSV, masks, motion and its clearing.
  void classify(const Frame& f) {
    cv::Mat frame(height, width, CV_8UC4, const_cast<std::uint8_t*>(f.bytes.data()));
    cv::resize(frame, half, cv::Size(width / 2, height / 2), 0, 0, cv::INTER_NEAREST);
    cv::cvtColor(half, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    cv::inRange(hsv, hsv_of(0, 36, 35), hsv_of(13, 74, 70), masks[1]);
    cv::inRange(hsv, hsv_of(336, 36, 35), hsv_of(360, 74, 70), low);
    cv::bitwise_or(masks[1], low, masks[1]);
    cv::inRange(hsv, hsv_of(122, 29, 22), hsv_of(164, 71, 55), masks[2]);
    cv::inRange(hsv, hsv_of(192, 32, 27), hsv_of(227, 66, 61), masks[3]);
    cv::inRange(hsv, hsv_of(50, 40, 55), hsv_of(70, 65, 80), masks[4]);
    if (first) previous = bgr.clone(), first = false;
    cv::absdiff(bgr, previous, diff);
    cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, moving, 24, 255, cv::THRESH_BINARY);
    cv::bitwise_or(masks[1], masks[2], low);
    cv::bitwise_or(low, masks[3], low);
    cv::bitwise_or(low, masks[4], low);
    cv::dilate(low, near, kernel);
    cv::bitwise_not(near, near);
    cv::bitwise_and(moving, near, masks[0]);
    std::swap(previous, bgr);
  }

  void contours_of_masks() {
    for (int p = 0; p < 5; ++p) {
      cv::findContours(masks[p], contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
      const double mass = p == 0 ? 200 : 60;
      for (const auto& contour : contours) {
        cv::Moments m = cv::moments(contour);
        if (m.m00 < mass) continue;
        cv::convexHull(contour, hull);
        ++objects;
      }
    }
  }

  // One frame (not inlined, so that profiles show it as a whole).
  [[gnu::noinline]] void frame(const Frame& f, bool contours) {
    classify(f);
    if (contours) contours_of_masks();
    else components_of_masks();
  }

  void components_of_masks() {
    for (int p = 0; p < 5; ++p) {
      int n = cv::connectedComponentsWithStats(masks[p], labels, stats, centroids, 8, CV_32S);
      const int mass = p == 0 ? 200 : 60;
      for (int c = 1; c < n; ++c)
        if (stats.at<int>(c, cv::CC_STAT_AREA) >= mass) ++objects;
    }
  }
};

void BM_OpenCv(benchmark::State& state, bool contours) {
  const auto scene = static_cast<Scene>(state.range(0));
  const int width = static_cast<int>(state.range(1)), height = width * 3 / 4;
  cv::setNumThreads(0);
  const std::vector<Frame>& frames = frames_of(scene, height, width);
  OpenCvPipeline pipeline(height, width);
  auto run = [&](const Frame& f) { pipeline.frame(f, contours); };
  for (const Frame& f : frames) run(f);  // warm
  pipeline.objects = 0;
  long frames_run = 0;
  for (auto _ : state) run(frames[frames_run++ % frames.size()]);
  state.counters["objects_per_frame"] = double(pipeline.objects) / double(frames_run);
  state.counters["frames_per_second"] = benchmark::Counter(double(frames_run), benchmark::Counter::kIsRate);
}
void BM_OpenCvContours(benchmark::State& state) { BM_OpenCv(state, true); }
void BM_OpenCvComponents(benchmark::State& state) { BM_OpenCv(state, false); }
BENCHMARK(BM_OpenCvContours)->Apply(Sizes);
BENCHMARK(BM_OpenCvComponents)->Apply(Sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
