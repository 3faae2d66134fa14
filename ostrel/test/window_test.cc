// The window of the interactive program under a server of the test's own,
// driven as a user drives it (xdotool) and judged by the server: the
// window tree from xwininfo, and what the panes show from XGetImage,
// compared with the same text drawn in the same font.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/test/scratch_dir.h"
#include "toolkit/test/xvfb.h"
#include "toolkit/xlib.h"

namespace {

using namespace toolkittest;
using Clock = std::chrono::steady_clock;
#ifndef WAIT_SECONDS
#define WAIT_SECONDS 60
#endif

struct OstrelWindow : testing::Test {
  XvfbServer server;
  caldratest::ScratchDir dir;
  std::unique_ptr<Child> app;
  Display* d = nullptr;
  Window window = 0;

  void start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{OSTREL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // On the simulated device, preloaded; it logs the grabber's requests.
    app = std::make_unique<Child>(argv,
                                  std::vector<std::string>{server.display_env(), std::string("LD_PRELOAD=") + OSTREL_SIMGRAB,
                                                           "SIMGRAB_LOG=" + dir.path("device.log")},
                                  dir.path("stderr"));
    d = XOpenDisplay(server.name().c_str());
    ASSERT_NE(d, nullptr);
    // The program's own sign of life: its named, mapped window.
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    while (window == 0 && Clock::now() < deadline) {
      std::istringstream ids(run_tool(server, {"xdotool", "search", "--onlyvisible", "--name", "^ostrel$"}));
      unsigned long id = 0;
      if (ids >> id) window = Window(id);
      else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(window, 0u) << "the window never appeared";
  }
  void TearDown() override {
    if (d != nullptr) XCloseDisplay(d);
  }

  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = 0;
    run_tool(server, argv, &status);
    ASSERT_EQ(status, 0);
  }

  std::vector<Window> children() {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(d, window, &root, &parent, &kids, &n);
    std::vector<Window> out(kids, kids + n);
    if (kids != nullptr) XFree(kids);
    return out;
  }

  std::vector<unsigned long> grab(Drawable dr, int w, int h) {
    XImage* im = XGetImage(d, dr, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(XGetPixel(im, x, y));
    XDestroyImage(im);
    return out;
  }
  // A pane of w's size showing `text` in 9x15 at (x, baseline) on white.
  std::vector<unsigned long> expected(Window w, int x, int baseline, const std::string& text) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    Pixmap p = XCreatePixmap(d, w, unsigned(a.width), unsigned(a.height), unsigned(a.depth));
    XFontStruct* f = XLoadQueryFont(d, "9x15");
    XGCValues v{};
    v.foreground = WhitePixel(d, 0);
    GC gc = XCreateGC(d, p, GCForeground, &v);
    XFillRectangle(d, p, gc, 0, 0, unsigned(a.width), unsigned(a.height));
    XSetForeground(d, gc, BlackPixel(d, 0));
    XSetFont(d, gc, f->fid);
    XDrawString(d, p, gc, x, baseline, text.data(), int(text.size()));
    std::vector<unsigned long> out = grab(p, a.width, a.height);
    XFreeGC(d, gc);
    XFreeFont(d, f);
    XFreePixmap(d, p);
    return out;
  }
  // Waits (a minute at most) until pane w shows `text` at (x, baseline).
  bool shows(Window w, int x, int baseline, const std::string& text) {
    const std::vector<unsigned long> want = expected(w, x, baseline, text);
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    const auto deadline = Clock::now() + std::chrono::seconds(WAIT_SECONDS);
    std::vector<unsigned long> got;
    while (Clock::now() < deadline) {
      got = grab(w, a.width, a.height);
      if (got == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::size_t differ = 0, first = got.size();
    for (std::size_t k = 0; k < got.size() && k < want.size(); ++k)
      if (got[k] != want[k]) {
        ++differ;
        if (first == got.size()) first = k;
      }
    ADD_FAILURE() << "\"" << text << "\": " << differ << " pixels differ, the first at (" << first % unsigned(a.width)
                  << ", " << first / unsigned(a.width) << "): " << (first < got.size() ? got[first] : 0) << " for "
                  << (first < want.size() ? want[first] : 0);
    return false;
  }
  // Moves the pointer over the window (the keyboard follows it) and types.
  void key(const std::string& keys) {
    xdotool({"mousemove", "400", "300"});
    std::vector<std::string> args{"key"};
    std::istringstream words(keys);
    for (std::string k; words >> k;) args.push_back(k);
    xdotool(args);
  }
  int exit_status() {
    int s = app->wait();
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }
};

TEST_F(OstrelWindow, LayoutAt800x600) {
  start({"-800x600", "-window-position", "0", "0"});
  std::string tree = run_tool(server, {"xwininfo", "-tree", "-id", std::to_string(window)});
  EXPECT_NE(tree.find("40 children:"), std::string::npos) << tree;
  std::string info = run_tool(server, {"xwininfo", "-id", std::to_string(window)});
  EXPECT_NE(info.find("Width: 796"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 540"), std::string::npos) << info;
  std::set<std::string> geometries;
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    for (std::string w; words >> w;)
      if (w.find('x') != std::string::npos && w.find('+') != std::string::npos && w[0] != '+' && w[0] != '0')
        geometries.insert(w);
  }
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      std::string g = "128x19+" + std::to_string(132 * c + 2) + "+" + std::to_string(23 * r + 2);
      EXPECT_TRUE(geometries.count(g)) << g;
    }
  for (const char* pane : {"790x350+2+140", "790x19+2+494", "49x19+2+517", "737x19+55+517"})
    EXPECT_TRUE(geometries.count(pane)) << pane;
  // The status pane says "Tyi", centred; quitting ends with status 0.
  std::vector<Window> kids = children();
  ASSERT_EQ(kids.size(), 40u);
  EXPECT_TRUE(shows(kids[2], (49 - 27) / 2, 14, "Tyi"));
  key("ctrl+x ctrl+c");
  EXPECT_EQ(exit_status(), 0);
  // The tear-down stopped the device: capture stopped, then its signal.
  std::ifstream log(dir.path("device.log"));
  std::vector<std::string> requests;
  for (std::string line; std::getline(log, line);)
    if (line.rfind("METEOR", 0) == 0) requests.push_back(line);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[requests.size() - 2], "METEORCAPFRM command=2");
  EXPECT_EQ(requests.back(), "METEORSSIGNAL 0");
}

TEST_F(OstrelWindow, MessagesOfRefusedCommandsAndTheHelpListing) {
  start({"-800x600", "-window-position", "0", "0"});
  std::vector<Window> kids = children();
  ASSERT_EQ(kids.size(), 40u);
  const Window display_pane = kids[0], message_pane = kids[3];
  // Up is C-p, Play: no movie yet.
  key("Up");
  EXPECT_TRUE(shows(message_pane, 5, 14, "Can only do this in movie, polygons, or movie-and-polygons mode"));
  // The prefix key is shown while pending.
  key("ctrl+x");
  EXPECT_TRUE(shows(message_pane, 5, 14, "C-x"));
  key("ctrl+g");
  // Save before a pathname, then before a capture.
  xdotool({"mousemove", "463", "81", "click", "1"});
  EXPECT_TRUE(shows(message_pane, 5, 14, "No pathname"));
  key("x");
  key("Return");
  xdotool({"mousemove", "463", "81", "click", "1"});
  EXPECT_TRUE(shows(message_pane, 5, 14, "You need to capture first"));
  // The pathname is shown at the bottom of the display pane.
  // Set Red before any region.
  xdotool({"mousemove", "67", "58", "click", "1"});
  EXPECT_TRUE(shows(message_pane, 5, 14, "No region"));
  // RET on "-" refuses the name and keeps the program.
  key("minus");
  key("Return");
  EXPECT_TRUE(shows(message_pane, 5, 14, "Invalid pathname"));
  // BackSpace is C-h: the help listing, its first line at the top.
  key("ctrl+a");
  key("ctrl+k");
  key("BackSpace");
  XWindowAttributes a;
  XGetWindowAttributes(d, display_pane, &a);
  std::vector<unsigned long> want = expected(display_pane, 5, 12, "C-n     Scroll help window down one line");
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  bool top_line = false;
  while (!top_line && Clock::now() < deadline) {
    std::vector<unsigned long> got = grab(display_pane, a.width, a.height);
    top_line = std::equal(want.begin(), want.begin() + 15 * a.width, got.begin());
    if (!top_line) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(top_line);
  // A printable key closes the listing; the main keys are back.
  key("a");
  key("ctrl+x ctrl+c");
  EXPECT_EQ(exit_status(), 0);
  std::ifstream err(dir.path("stderr"));
  std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "");
}

}  // namespace
