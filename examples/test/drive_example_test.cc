// The README's main job: tools/drive-example runs the interactive program
// on the bundled clip in a window of its own, captures, finds the events
// and exports them.  What it found is judged here: the hand picks the red
// block up off the blue one and puts it down again, and nothing else; the
// red block rests on the blue one before and after the lift and not during
// it, the hand holding it between; and the window's screenshot is a
// picture of the whole window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/test/scratch_dir.h"
#include "geometry/point.h"
#include "examples/test/events_text.h"
#include "toolkit/test/xvfb.h"

namespace {

using examplestest::Interval;
using examplestest::intervals;

TEST(DriveExample, TheHandPicksTheRedBlockUpOffTheBlueOneAndPutsItDownAgain) {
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

  // The two compound events of the clip, and no other.
  EXPECT_EQ(examplestest::compound_events(lines),
            (std::set<std::string>{"(PICK-UP MOVING RED BLUE)", "(PUT-DOWN MOVING RED BLUE)"}))
      << output;

  // On the blue block at the start and at the end, and lifted off it
  // between.
  for (const char* head : {"(SUPPORTS? BLUE RED)", "(CONTACTS? RED BLUE)"}) {
    std::vector<Interval> on = intervals(lines, head);
    ASSERT_EQ(on.size(), 2u) << head;
    EXPECT_EQ(on[0].from, 0) << head;
    EXPECT_EQ(on[1].to, frames) << head;
    EXPECT_GE(on[1].from - on[0].to, 10) << head << ": the lift lasts a third of a second at least";
  }
  // The hand holds the block all the while it is off the blue one.
  const std::vector<Interval> lifted = intervals(lines, "(SUPPORTS? BLUE RED)");
  for (const char* head : {"(ATTACHED? MOVING RED)", "(SUPPORTS? MOVING RED)"}) {
    std::vector<Interval> held = intervals(lines, head);
    ASSERT_EQ(held.size(), 1u) << head;
    EXPECT_LE(held[0].from, lifted[0].to) << head;
    EXPECT_GE(held[0].to, lifted[1].from) << head;
  }

  // The screenshot is the 1596 x 1140 window, read by netpbm.
  toolkittest::Child png({"pngtopnm", dir.path("run/ostrel-window.png")});
  std::string pnm = png.read_rest();
  EXPECT_EQ(png.wait(), 0);
  EXPECT_EQ(pnm.rfind("P6\n1596 1140\n255\n", 0), 0u) << pnm.substr(0, 20);
  EXPECT_EQ(pnm.size(), std::string("P6\n1596 1140\n255\n").size() + 1596u * 1140u * 3u);
}

}  // namespace
