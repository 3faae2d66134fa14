// Window toolkit: pnm->pixmap of a 320 x 240 frame, at depth 24 (packed
// TrueColor pixels) and at depth 8 (dithered onto the colour cube, and
// mapped to the nearest cube colour), each under an Xvfb of its own; and
// the dither alone.  Each conversion ends with XSync, so the time includes
// the server's taking the image (the pipelined run waits only at its end);
// times and rates are wall-clock, the CPU column is this process's share.  Reports
// frames per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/globals.h"
#include "images/image.h"
#include "toolkit/display.h"
#include "toolkit/dither.h"
#include "toolkit/panes.h"
#include "toolkit/pixmap.h"
#include "toolkit/test/xvfb.h"

namespace {

using namespace caldrakit;

constexpr int kWidth = 320, kHeight = 240;

// A frame with smooth gradients and some texture, so that the dither's
// colour cache sees many colours.
Ppm frame() {
  Plane r = Plane::uninitialized(kHeight, kWidth, SampleKind::Byte);
  Plane g = Plane::uninitialized(kHeight, kWidth, SampleKind::Byte);
  Plane b = Plane::uninitialized(kHeight, kWidth, SampleKind::Byte);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::size_t k = std::size_t(y) * kWidth + std::size_t(x);
      r.bytes()[k] = std::uint8_t(x * 255 / (kWidth - 1));
      g.bytes()[k] = std::uint8_t(y * 255 / (kHeight - 1));
      b.bytes()[k] = std::uint8_t((x * 7 + y * 13 + (x * y) % 29) & 0xFF);
    }
  return Ppm{true, 255, r, g, b};
}

// The drawing context on a server of the given depth, kept while the
// benchmarks of that depth run.
class Session {
 public:
  explicit Session(int depth) : depth_(depth), server_(depth) {
    display_name = server_.name();
    open_display();
    allocate_window_colors();
    load_fonts();
    window = XCreateSimpleWindow(display_, root_window, 0, 0, kWidth, kHeight, 0, foreground.pixel, background.pixel);
    make_graphics_contexts();
  }
  ~Session() {
    close_display();
    color_cube.clear();
  }
  int depth() const { return depth_; }

 private:
  int depth_;
  toolkittest::XvfbServer server_;
};

std::unique_ptr<Session> session;

void use_depth(int depth) {
  if (session && session->depth() == depth) return;
  session.reset();
  session = std::make_unique<Session>(depth);
}

void convert(benchmark::State& state, int depth, bool dither) {
  use_depth(depth);
  dither_p = dither;
  Image image = frame();
  for (auto _ : state) {
    Pixmap p = pnm_to_pixmap(image);
    XSync(display_, False);
    state.PauseTiming();
    free_pixmap(p);
    XSync(display_, False);
    state.ResumeTiming();
  }
  dither_p = true;
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PnmToPixmapDepth24(benchmark::State& state) { convert(state, 24, true); }

// Conversions one after another without waiting for the server in between
// (as playback does: it only flushes), the server's time overlapping the
// next conversion; one XSync at the end.
void BM_PnmToPixmapDepth24Pipelined(benchmark::State& state) {
  use_depth(24);
  Image image = frame();
  for (auto _ : state) free_pixmap(pnm_to_pixmap(image));
  XSync(display_, False);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_PnmToPixmapDepth16(benchmark::State& state) { convert(state, 16, true); }
void BM_PnmToPixmapDepth8Dithered(benchmark::State& state) { convert(state, 8, true); }
void BM_PnmToPixmapDepth8Nearest(benchmark::State& state) { convert(state, 8, false); }

void BM_DoColorDither(benchmark::State& state) {
  Ppm f = frame();
  std::vector<unsigned char> rgb;
  for (std::size_t k = 0; k < std::size_t(kWidth * kHeight); ++k)
    rgb.insert(rgb.end(), {f.red.bytes()[k], f.green.bytes()[k], f.blue.bytes()[k]});
  std::vector<unsigned char> red, green, blue, pixel;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 4; ++k) {
        red.push_back((unsigned char)(i * 64));
        green.push_back((unsigned char)(j * 32));
        blue.push_back((unsigned char)(k * 64));
        pixel.push_back((unsigned char)pixel.size());
      }
  for (auto _ : state) {
    unsigned char* out = DoColorDither(rgb.data(), kWidth, kHeight, red.data(), green.data(), blue.data(),
                                       pixel.data(), 128);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PnmToPixmapDepth24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PnmToPixmapDepth24Pipelined)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PnmToPixmapDepth16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PnmToPixmapDepth8Dithered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PnmToPixmapDepth8Nearest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DoColorDither)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  session.reset();
  benchmark::Shutdown();
  return 0;
}
