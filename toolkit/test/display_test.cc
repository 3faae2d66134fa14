// The display basics under a server of the test's own: the connection, the
// fonts and their metrics, colours and graphics contexts, the set-up's
// failure texts, and the guard that keeps the frame signal out of Xlib.
#include "toolkit/display.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/globals.h"
#include "toolkit/panes.h"
#include "toolkit/test/test_text.h"
#include "toolkit/test/xvfb.h"

namespace {

using namespace caldrakit;
using namespace toolkittest;

// A window of the library's own on the test's server: display, colours,
// fonts, the top-level window and every graphics context.
void open_test_window(const XvfbServer& server) {
  display_name = server.name();
  open_display();
  allocate_window_colors();
  load_fonts();
  window = XCreateSimpleWindow(display_, root_window, 0, 0, 200, 100, 1, foreground.pixel, background.pixel);
  make_graphics_contexts();
}

TEST(Display, FontsColoursAndContexts) {
  XvfbServer server(24);
  open_test_window(server);
  // The misc-fixed 9x15 fonts: ascent 12, descent 3.
  EXPECT_EQ(roman_height, 15);
  EXPECT_EQ(bold_height, 15);
  EXPECT_EQ(text_height, 15);
  EXPECT_EQ(roman_baseline, 3);
  EXPECT_EQ(text_baseline, 3);
  EXPECT_EQ(text_width(roman_font, "Pause"), 45);
  // TrueColor 8-8-8 pixels of the named colours.
  EXPECT_EQ(background.pixel, 0xFFFFFFu);
  EXPECT_EQ(foreground.pixel, 0u);
  EXPECT_EQ(red.pixel, 0xFF0000u);
  EXPECT_EQ(dark_orange.pixel, 0xFF8C00u);
  EXPECT_EQ(light_gray.pixel, 0xD3D3D3u);

  struct Case {
    const char* name;
    GC gc;
    unsigned long fg;
    int function;
    int line_width;
    int line_style;
  };
  const Case cases[] = {
      {"thin", thin_gc, foreground.pixel, GXcopy, 0, LineSolid},
      {"thin-flipping", thin_flipping_gc, background.pixel, GXxor, 0, LineSolid},
      {"medium", medium_gc, foreground.pixel, GXcopy, 2, LineSolid},
      {"thick-flipping", thick_flipping_gc, background.pixel, GXxor, 5, LineSolid},
      {"dashed", dashed_gc, foreground.pixel, GXcopy, 0, LineOnOffDash},
      {"bold-flipping", bold_flipping_gc, background.pixel, GXxor, 0, LineSolid},
      {"blue", blue_gc, blue.pixel, GXcopy, 0, LineSolid},
      {"color", color_gc, foreground.pixel, GXcopy, 0, LineSolid},
  };
  for (const Case& c : cases) {
    XGCValues v{};
    ASSERT_TRUE(XGetGCValues(display_, c.gc, GCForeground | GCFunction | GCLineWidth | GCLineStyle, &v));
    EXPECT_EQ(v.foreground, c.fg) << c.name;
    EXPECT_EQ(v.function, c.function) << c.name;
    EXPECT_EQ(v.line_width, c.line_width) << c.name;
    EXPECT_EQ(v.line_style, c.line_style) << c.name;
  }
  // Text contexts carry their font (the server's own answer: drawn pixels).
  Pixmap p = XCreatePixmap(display_, window, 40, 20, 24);
  XFillRectangle(display_, p, bold_flipping_gc, 0, 0, 40, 20);  // xor white over garbage
  XSetFunction(display_, thin_gc, GXclear);
  XFillRectangle(display_, p, thin_gc, 0, 0, 40, 20);
  XSetFunction(display_, thin_gc, GXcopy);
  XDrawString(display_, p, roman_gc, 0, 12, "W", 1);
  XImage* im = XGetImage(display_, p, 0, 0, 9, 15, AllPlanes, ZPixmap);
  int set = 0;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 9; ++x) set += XGetPixel(im, x, y) == foreground.pixel;
  XDestroyImage(im);
  XFreePixmap(display_, p);
  EXPECT_GT(set, 0);
  close_display();
  EXPECT_EQ(display_, nullptr);
  EXPECT_EQ(thin_gc, nullptr);
}

TEST(Display, ServersOfEachDepth) {
  struct Case {
    int depth;
    int visual_class;
    unsigned long red_mask;
  };
  const Case cases[] = {{8, PseudoColor, 0}, {16, TrueColor, 0xF800}, {24, TrueColor, 0xFF0000}};
  for (const Case& c : cases) {
    XvfbServer server(c.depth, 640, 480);
    display_name = server.name();
    open_display();
    Visual* v = XDefaultVisual(display_, screen);
    EXPECT_EQ(XDefaultDepth(display_, screen), c.depth);
    EXPECT_EQ(v->c_class, c.visual_class) << c.depth;
    EXPECT_EQ(v->red_mask, c.red_mask) << c.depth;
    EXPECT_EQ(XDisplayWidth(display_, screen), 640);
    close_display();
  }
}

TEST(DisplayDeathTest, SetUpFailuresGiveTheirTexts) {
  XvfbServer server(24);
  struct Case {
    const char* what;
    void (*spoil)();
    const char* text;
  };
  const Case cases[] = {
      {"roman font", [] { roman_font_name = "no-such-font-tka"; }, "tktest: Cannot open font: no-such-font-tka\n"},
      {"bold font", [] { bold_font_name = "-misc-none-*"; }, "tktest: Cannot open font: -misc-none-*\n"},
      {"background", [] { background_color = "No Such Colour"; }, "tktest: Can't allocate background colorcell\n"},
      {"foreground", [] { foreground_color = "#zz"; }, "tktest: Can't allocate foreground colorcell\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          as_program();
          c.spoil();
          open_test_window(server);
          std::exit(0);
        },
        testing::ExitedWithCode(255), exact_text(c.text))
        << c.what;
  }
  EXPECT_EXIT(
      {
        as_program();
        display_name = ":65000";
        open_display();
        std::exit(0);
      },
      testing::ExitedWithCode(255), exact_text("tktest: Cannot connect to X server: :65000\n"));
}

// ---------------------------------------------------------------------------
// The guard.

std::atomic<int> frames_seen{0};
void count_frame(int) { frames_seen.fetch_add(1); }

bool frame_signal_blocked() {
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  return sigismember(&now, frame_signal) == 1;
}

TEST(XlibGuard, BlocksTheFrameSignalAndRestoresThePreviousMask) {
  struct sigaction sa{};
  sa.sa_handler = count_frame;
  sigaction(frame_signal, &sa, nullptr);
  frames_seen = 0;
  ASSERT_FALSE(frame_signal_blocked());
  {
    XlibGuard guard;
    EXPECT_TRUE(frame_signal_blocked());
    raise(frame_signal);
    EXPECT_EQ(frames_seen.load(), 0);  // held back while inside
    {
      XlibGuard inner;
      EXPECT_TRUE(frame_signal_blocked());
    }
    EXPECT_TRUE(frame_signal_blocked());  // the inner guard restored "blocked"
  }
  EXPECT_EQ(frames_seen.load(), 1);  // delivered on leaving
  EXPECT_FALSE(frame_signal_blocked());

  // A program that blocked the signal itself (the grabber turned off) keeps
  // it blocked after a guard.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, frame_signal);
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
  { XlibGuard guard; }
  EXPECT_TRUE(frame_signal_blocked());
  pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
  signal(frame_signal, SIG_DFL);
}

TEST(XlibGuard, TheEventWaitLetsTheFrameSignalIn) {
  XvfbServer server(24);
  open_test_window(server);
  struct sigaction sa{};
  sa.sa_handler = count_frame;
  sigaction(frame_signal, &sa, nullptr);
  frames_seen = 0;
  // A frame signal arrives while the program is inside Xlib: it waits.
  sigset_t outside;
  {
    XlibGuard guard;
    outside = guard.previous_mask();
    raise(frame_signal);
    XSync(display_, False);
    EXPECT_EQ(frames_seen.load(), 0);
    // The wait on the connection runs under the program's own mask, so the
    // handler runs there and the wait returns to let the caller look again.
    wait_for_connection(outside);
    EXPECT_EQ(frames_seen.load(), 1);
    EXPECT_TRUE(frame_signal_blocked());
  }

  // next_event waits through frame signals until another client's event
  // arrives.
  Window target = window;
  pthread_t main_thread = pthread_self();
  std::thread other([&] {
    pthread_kill(main_thread, frame_signal);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (frames_seen.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    Display* d = XOpenDisplay(server.name().c_str());
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 7;
    XSendEvent(d, target, False, NoEventMask, &e);
    XCloseDisplay(d);
  });
  XEvent ev;
  next_event(&ev);
  other.join();
  EXPECT_EQ(frames_seen.load(), 2);
  EXPECT_EQ(ev.type, ClientMessage);
  EXPECT_EQ(ev.xclient.data.l[0], 7);
  signal(frame_signal, SIG_DFL);
  close_display();
}

// Events already in the library's queue (read there by an earlier call, as
// a flush or a reply can do) end a wait at once: nothing more may come on
// the socket.
TEST(XlibGuard, AWaitWithEventsAlreadyQueuedDoesNotBlock) {
  XvfbServer server(24);
  open_test_window(server);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.format = 32;
  std::atomic<bool> returned{false}, had_to_unblock{false};
  Window target = window;
  std::thread watchdog([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!returned.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (returned.load()) return;
    had_to_unblock = true;
    Display* d = XOpenDisplay(server.name().c_str());
    XSendEvent(d, target, False, NoEventMask, &e);
    XCloseDisplay(d);
  });
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  XPutBackEvent(display_, &e);
  wait_for_connection(mask);
  XEvent got;
  next_event(&got);
  returned = true;
  watchdog.join();
  EXPECT_FALSE(had_to_unblock.load());
  EXPECT_EQ(got.type, ClientMessage);
  close_display();
}

}  // namespace
