// The window of the interactive program under a server of the test's own,
// driven as a user drives it (xdotool) and judged by the server: the
// window tree from xwininfo, and what the panes show from XGetImage,
// compared with the same text drawn in the same font.
#include <gtest/gtest.h>

#include <set>

#include "ostrel/test/window_session.h"

namespace {

using namespace ostrel_test;

struct OstrelWindow : OstrelSession {};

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
  EXPECT_EQ(quit(), 0);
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
  EXPECT_TRUE(eventually(
      [&] {
        const std::vector<unsigned long> got = grab(display_pane, a.width, a.height);
        return got.size() == want.size() && std::equal(want.begin(), want.begin() + 15 * a.width, got.begin());
      },
      kPatience));
  // A printable key closes the listing; the main keys are back.
  key("a");
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "");
}

}  // namespace
