// The README's main job: tools/drive-example runs the interactive program
// on the bundled clip in a window of its own, captures, finds the events
// and exports them.  What it found is judged here: the red block rests on
// the blue one before and after the lift and not during it, the hand
// touches the block in between, and the window's screenshot is a picture
// of the whole window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/test/scratch_dir.h"
#include "geometry/point.h"
#include "toolkit/test/xvfb.h"

namespace {

struct Interval {
  long from, to;
};

// The intervals of the listing line that starts with `head`, such as
// "(SUPPORTS? BLUE RED)", written "[[a:b])" each; none when there is no
// such line.
std::vector<Interval> intervals(const std::vector<std::string>& lines, const std::string& head) {
  std::vector<Interval> out;
  for (const std::string& line : lines) {
    if (line.rfind(head + "@", 0) != 0) continue;
    static const std::regex closed_open(R"(\[\[(\d+):(\d+)\]\))");
    for (std::sregex_iterator m(line.begin(), line.end(), closed_open), e; m != e; ++m)
      out.push_back({std::stol((*m)[1]), std::stol((*m)[2])});
  }
  return out;
}

TEST(DriveExample, TheBlockRestsBeforeAndAfterTheLiftAndTheHandTouchesItBetween) {
  caldratest::ScratchDir dir;
  toolkittest::Child script({DRIVE_EXAMPLE, "--build", BUILD_DIR, dir.path("run")}, {}, dir.path("stderr"));
  std::string output = script.read_rest(std::chrono::seconds(900));
  int status = script.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << caldratest::text_of(dir.path("stderr"));

  const long frames = long(caldrakit::polygon_movie_from_value(
                               caldrakit::read_object_from_file(dir.path("run/lift.polygon-movie")))
                               .size());
  ASSERT_GE(frames, 11);
  const std::vector<std::string> lines = caldrakit::read_file_lines(dir.path("run/lift-events.text"));
  // The script shows the text it found.
  for (const std::string& line : lines) EXPECT_NE(output.find(line + "\n"), std::string::npos) << line;

  // On the table at the start and at the end, and lifted off it between.
  for (const char* head : {"(SUPPORTS? BLUE RED)", "(CONTACTS? RED BLUE)", "(SUPPORTED? RED)"}) {
    std::vector<Interval> on = intervals(lines, head);
    ASSERT_EQ(on.size(), 2u) << head;
    EXPECT_EQ(on[0].from, 0) << head;
    EXPECT_EQ(on[1].to, frames) << head;
    EXPECT_GE(on[1].from - on[0].to, 10) << head << ": the lift lasts a third of a second at least";
  }
  // The hand reaches the block while it is off the table.
  const std::vector<Interval> lifted = intervals(lines, "(SUPPORTS? BLUE RED)");
  std::vector<Interval> touch = intervals(lines, "(CONTACTS? MOVING RED)");
  ASSERT_FALSE(touch.empty());
  bool during = false;
  for (const Interval& t : touch) during = during || (t.from < lifted[1].from && t.to > lifted[0].to);
  EXPECT_TRUE(during);

  // The screenshot is the 796 x 540 window, read by netpbm.
  toolkittest::Child png({"pngtopnm", dir.path("run/ostrel-window.png")});
  std::string pnm = png.read_rest();
  EXPECT_EQ(png.wait(), 0);
  EXPECT_EQ(pnm.rfind("P6\n796 540\n255\n", 0), 0u) << pnm.substr(0, 20);
  EXPECT_EQ(pnm.size(), std::string("P6\n796 540\n255\n").size() + 796u * 540u * 3u);
}

}  // namespace
