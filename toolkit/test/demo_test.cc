// The toolkit test application under a server of the test's own, driven as
// a user drives it (xdotool), judged by the server: the window tree from
// xwininfo, the event masks and sizes from the window attributes, and what
// the panes and buttons show from XGetImage, compared with the same text
// drawn in the same font into a pixmap.  The application prints its lines
// after a round trip, but its first "ready" comes at a count of exposures,
// which can come before every pane has had its own: what a pane shows is
// read until it matches, within the screen's patience.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/xlib.h"
#include "toolkit/test/screen.h"
#include "toolkit/test/xvfb.h"

namespace {

using namespace toolkittest;

struct DemoApp : testing::Test {
  void SetUp() override {
    app = std::make_unique<Child>(std::vector<std::string>{TOOLKIT_DEMO}, std::vector<std::string>{server.display_env()});
    std::optional<std::string> ready = app->read_line();
    ASSERT_TRUE(ready.has_value()) << "the application never became ready";
    ASSERT_EQ(ready->rfind("ready ", 0), 0u) << *ready;
    window = std::stoul(ready->substr(6));
    d = XOpenDisplay(server.name().c_str());
    ASSERT_NE(d, nullptr);
    children = children_of(window);
  }
  void TearDown() override {
    if (d != nullptr) XCloseDisplay(d);
  }

  std::vector<Window> children_of(Window w) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(d, w, &root, &parent, &kids, &n);
    std::vector<Window> out(kids, kids + n);  // bottom first: in creation order
    if (kids != nullptr) XFree(kids);
    return out;
  }

  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = 0;
    run_tool(server, argv, &status);
    ASSERT_EQ(status, 0);
  }

  std::string next_line() { return app->read_line().value_or("<no line>"); }

  // Waits until window w shows exactly `want`.
  testing::AssertionResult shows(Window w, const std::vector<unsigned long>& want) {
    return window_shows(d, w, want);
  }
  std::vector<unsigned long> grab(Drawable dr, int w, int h) { return toolkittest::grab(d, dr, 0, 0, w, h); }
  // What a pane of window w's size shows with `text` in `font` at (x,
  // baseline) on white, and a cursor line at cursor_x from y0 to y1.
  std::vector<unsigned long> expected(Window w, const char* font, int x, int baseline, const std::string& text,
                                      int cursor_x = -1, int y0 = 0, int y1 = 0) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    Pixmap p = XCreatePixmap(d, w, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                             static_cast<unsigned>(a.depth));
    XFontStruct* f = XLoadQueryFont(d, font);
    XGCValues v{};
    v.foreground = WhitePixel(d, 0);
    GC gc = XCreateGC(d, p, GCForeground, &v);
    XFillRectangle(d, p, gc, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height));
    XSetForeground(d, gc, BlackPixel(d, 0));
    XSetFont(d, gc, f->fid);
    XDrawString(d, p, gc, x, baseline, text.data(), static_cast<int>(text.size()));
    if (cursor_x >= 0) XDrawLine(d, p, gc, cursor_x, y0, cursor_x, y1);
    std::vector<unsigned long> out = grab(p, a.width, a.height);
    XFreeGC(d, gc);
    XFreeFont(d, f);
    XFreePixmap(d, p);
    return out;
  }
  int width_of(const char* font, const std::string& text) {
    XFontStruct* f = XLoadQueryFont(d, font);
    int w = XTextWidth(f, text.data(), static_cast<int>(text.size()));
    XFreeFont(d, f);
    return w;
  }

  XvfbServer server{24};
  std::unique_ptr<Child> app;
  Display* d = nullptr;
  Window window = 0;
  // In creation order: the display, transcript, echo, status and message
  // panes, then the buttons from left to right.
  std::vector<Window> children;
  Window button(int i) { return children[5 + static_cast<std::size_t>(i)]; }
  Window pane(int i) { return children[static_cast<std::size_t>(i)]; }
};

TEST_F(DemoApp, TheWindowTreeAsTheServerReportsIt) {
  std::string tree = run_tool(server, {"xwininfo", "-tree", "-id", std::to_string(window)});
  std::multiset<std::string> geometries;
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    auto at = line.find(": ()");
    if (at == std::string::npos) continue;
    std::istringstream rest(line.substr(at + 4));
    std::string g;
    rest >> g;
    geometries.insert(g);
  }
  // Buttons of quotient(400 + 4, 6) - 4 = 63 by 19 on a pitch of 67; then
  // the display, transcript, echo, status and message panes.
  const std::multiset<std::string> expected_geometries = {
      "63x19+2+2",    "63x19+69+2",    "63x19+136+2",   "63x19+203+2",  "63x19+270+2",   "63x19+337+2",
      "400x200+2+25", "400x49+2+229",  "400x19+2+282",  "49x19+2+305",  "347x19+55+305",
  };
  EXPECT_EQ(geometries, expected_geometries) << tree;

  XWindowAttributes a;
  XGetWindowAttributes(d, window, &a);
  EXPECT_EQ(a.width, 406);
  EXPECT_EQ(a.height, 328);
  EXPECT_EQ(a.border_width, 1);
  EXPECT_EQ(a.all_event_masks, 0x804D);
  ASSERT_EQ(children.size(), 11u);
  struct Mask {
    Window w;
    long mask;
  };
  const Mask masks[] = {{pane(0), 0x804D}, {pane(1), 0x8001}, {pane(2), 0x8001}, {pane(3), 0x8001},
                        {pane(4), 0x8001}, {button(0), 0x8005}, {button(5), 0x8005}};
  for (const Mask& m : masks) {
    XGetWindowAttributes(d, m.w, &a);
    EXPECT_EQ(a.all_event_masks, m.mask) << m.w;
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(a.border_width, 1);
  }
}

TEST_F(DemoApp, ButtonsKeysAndPanesOnTheScreen) {
  // The idle status, centred in the status pane.
  EXPECT_TRUE(shows(pane(3), expected(pane(3), "9x15", (49 - width_of("9x15", "Tyi")) / 2, 14, "Tyi")));
  EXPECT_TRUE(shows(button(1), expected(button(1), "9x15", (63 - width_of("9x15", "Abort")) / 2, 14, "Abort")));
  EXPECT_TRUE(shows(button(4),
                    expected(button(4), "9x15bold", (63 - width_of("9x15bold", "Message")) / 2, 14, "Message")));

  // A click on Count: its label follows the count, bold while it is odd.
  xdotool({"mousemove", "36", "12", "click", "1"});
  EXPECT_EQ(next_line(), "count 1");
  EXPECT_TRUE(shows(button(0),
                    expected(button(0), "9x15bold", (63 - width_of("9x15bold", "Count 1")) / 2, 14, "Count 1")));
  xdotool({"key", "ctrl+c"});
  EXPECT_EQ(next_line(), "count 2");
  EXPECT_TRUE(shows(button(0), expected(button(0), "9x15", (63 - width_of("9x15", "Count 2")) / 2, 14, "Count 2")));

  xdotool({"key", "ctrl+e"});
  EXPECT_EQ(next_line(), "message Hello");
  EXPECT_TRUE(shows(pane(4), expected(pane(4), "9x15", 5, 14, "Hello")));

  // Typed characters in the echo pane, the cursor after them.
  xdotool({"type", "abc"});
  EXPECT_EQ(next_line(), "input a");
  EXPECT_EQ(next_line(), "input ab");
  EXPECT_EQ(next_line(), "input abc");
  EXPECT_TRUE(shows(pane(2), expected(pane(2), "9x15", 5, 14, "abc", 5 + 27, 2, 16)));
  // The key command cleared the message.
  EXPECT_TRUE(shows(pane(4), expected(pane(4), "9x15", 5, 14, "")));
  // RET enters it into the transcript, at its bottom line.
  xdotool({"key", "Return"});
  EXPECT_EQ(next_line(), "entered abc");
  xdotool({"key", "ctrl+c"});
  EXPECT_EQ(next_line(), "count 3");
  EXPECT_TRUE(shows(pane(1), expected(pane(1), "9x15", 5, 49 - 2 - 3, "abc")));
  EXPECT_TRUE(shows(pane(2), expected(pane(2), "9x15", 5, 14, "", 5, 2, 16)));
}

TEST_F(DemoApp, TheHelpListingInTheDisplayPane) {
  xdotool({"mousemove", "200", "100", "key", "ctrl+h"});
  EXPECT_EQ(next_line(), "help 0");
  // The listing's lines at baselines 12, 27, 42, ... (T = 15, descent 3);
  // those below the 200-pixel pane fall outside it.
  // Oldest first; the main map's later bindings of the help keys moved
  // their entries to their own places.
  const std::vector<std::string> lines = {
      "DEL     Delete the character before the cursor in the echo pane",
      "RET     Process the input in the echo pane",
      "C-x C-c Quit", "C-h     Help", "C-g     Abort", "C-c     Count", "C-l     Long command",
      "C-t     Track the pointer", "C-s     Status", "C-o     Pause", "C-e     Message", "M-<     Say M-<",
      "M->     Say M->", "M-v     Say M-v", "C-v     Say C-v", "C-b     Say C-b", "C-f     Say C-f",
      "C-p     Say C-p", "C-n     Say C-n", "M-f     Say M-f", "M-C-b   Say M-C-b"};
  XWindowAttributes a;
  XGetWindowAttributes(d, pane(0), &a);
  Pixmap p = XCreatePixmap(d, pane(0), 400, 200, static_cast<unsigned>(a.depth));
  XFontStruct* f = XLoadQueryFont(d, "9x15");
  XGCValues v{};
  v.foreground = WhitePixel(d, 0);
  GC gc = XCreateGC(d, p, GCForeground, &v);
  XFillRectangle(d, p, gc, 0, 0, 400, 200);
  XSetForeground(d, gc, BlackPixel(d, 0));
  XSetFont(d, gc, f->fid);
  for (std::size_t k = 0; k < lines.size(); ++k)
    XDrawString(d, p, gc, 5, static_cast<int>(k + 1) * 15 - 3, lines[k].data(), static_cast<int>(lines[k].size()));
  EXPECT_TRUE(shows(pane(0), grab(p, 400, 200)));
  XFreeGC(d, gc);
  XFreeFont(d, f);
  XFreePixmap(d, p);
}

TEST_F(DemoApp, AbortEndsALongCommandAndKeepsOtherInput) {
  xdotool({"mousemove", "100", "12"});  // over Abort: keys go where the pointer is
  xdotool({"key", "ctrl+l"});
  EXPECT_EQ(next_line(), "long started");
  xdotool({"key", "z"});
  xdotool({"click", "1"});
  EXPECT_EQ(next_line(), "long aborted");
  // The key typed during the command runs after it.
  EXPECT_EQ(next_line(), "input z");
  xdotool({"key", "ctrl+x", "ctrl+c"});
  EXPECT_EQ(next_line(), "bye");
  int status = app->wait();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DemoApp, TrackingFollowsThePointerToTheRelease) {
  xdotool({"mousemove", "200", "100"});
  xdotool({"key", "ctrl+t"});
  EXPECT_EQ(next_line(), "tracking");
  // The pane's inside starts at (4, 27) of the screen: the top-level
  // window's border, the pane's offset and its own border.
  xdotool({"mousemove", "104", "127", "mousedown", "1", "mousemove", "154", "147", "mouseup", "1"});
  EXPECT_EQ(next_line(), "tracked 150 120");
  // A shifted right click in the square region, then a plain click.
  xdotool({"keydown", "shift", "mousemove", "24", "47", "click", "3", "keyup", "shift"});
  EXPECT_EQ(next_line(), "region square 20 20");
  xdotool({"click", "3"});
  EXPECT_EQ(next_line(), "region pane 20 20");
}

}  // namespace
