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
//            rows high has more vertices than a polygon may hold).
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

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "capture/frame_handler.h"
#include "capture/grabber.h"
#include "capture/test/grabber/sim_device.h"
#include "capture/tracker.h"
#include "toolkit/test/xvfb.h"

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
// around the frames they track.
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

namespace {

using namespace marlib;

enum Scene { kColour, kMotion, kOutline, kFlicker };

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
std::vector<Frame> frames_of(Scene scene, int height, int width) {
  const int k = width / 320;
  std::vector<Frame> frames;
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
  std::vector<Frame> frames = frames_of(scene, height, width);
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
  const std::vector<Frame> loop = frames_of(scene, height, width);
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
  for (int scene : {kColour, kMotion, kOutline, kFlicker})
    for (int width : {320, 640}) b->Args({scene, width});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Tracker)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
