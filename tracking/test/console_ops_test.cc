// The off-line trackers' operations as the console calls them: names,
// argument conversion and results as values.
#include "tracking/console_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/test/tracker_fixture.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/test/console_cases.h"
#include "core/test/scratch_dir.h"
#include "images/planes.h"
#include "images/video.h"

namespace trackingtest {
namespace {

using capturetest::kRed;
using caldrakit::read_from_string;
using caldrakit::Value;
using caldrakit::write_to_string;

// The names used below resolve through what register_tracking_operations registers, so renaming an
// operation there breaks these cases.
const caldrakit::Operations& table() {
  return caldratest::registered_operations<marlib::register_tracking_operations>();
}

TEST(TrackingConsoleTest, ColourStatisticsAndVideoTrackersByName) {
  // Hues wrap at 360: 350 and 10 average to 0, not 180, and 355 counts as -5, so 5, 15 and 355
  // centre on 5. Equal channels of 100 give 100 * 255 / 300 = 85. Ten elements taken by threes
  // give 10 / 3 = 3 results, so element 9 is left out.
  const caldratest::ConsoleCase cases[] = {
      {"hue-mu", "((350 10))", "0"},
      {"pixel->cd", "(#(PIXEL 0 0 0 0 39 100 100 100))", "#(85 85)"},
      {"c-histogram-clusterer", "((5 15 355) 10 1 15)", "(5)"},
      {"subsample-vector", "(#(0 1 2 3 4 5 6 7 8 9) 3)", "#(0 3 6)"},
      {"old-normal-flow-magnitude", "(#(PGM #T 255 #(#(1 1) #(1 1))) #(PGM #T 255 #(#(1 1) #(1 1))) 0 0 0)",
       "#(PGM #T 255 #(#(0 0) #(0 0)))"},
  };
  caldratest::expect_console_cases(table(), cases);
  // A frame processor paints the frame record it is given.
  Value frame = read_from_string("#(PPM #T 255 #(#(200 200)) #(#(10 10)) #(#(10 10)))");
  // The arguments are positional. The frame goes in as the same record the test keeps in its own
  // variable, which is how the painting can be checked after the call.
  std::vector<Value> args{frame,    caldrakit::kFalse, Value(1), Value(5),          Value(0),
                          Value(1), Value(1),          Value(1), Value(1),          Value(1),
                          Value(1), caldrakit::kTrue,  caldrakit::kFalse, Value::nil()};
  Value r = caldratest::apply_operation(table(), "cpt-process-frame", args);
  EXPECT_EQ(write_to_string(caldrakit::car(caldrakit::cdr(r))), "()");  // fewer pixels than the minimum count
  // Both pixels turn white in the caller's record although no region was reported.
  EXPECT_EQ(write_to_string(frame), "#(PPM #T 255 #(#(255 255)) #(#(255 255)) #(#(255 255)))");
  // A tracker over a video file.
  caldratest::ScratchDir dir;
  const std::string video = dir.path("clip.Jpeg");
  caldrakit::Ppm square = caldrakit::ppm_constant(64, 48, Value(128), Value(128), Value(128));
  // Rows 10 to 29 and columns 20 to 39 form a 20 x 20 red square; set_integer takes the row first.
  for (int y = 10; y < 30; ++y)
    for (int x = 20; x < 40; ++x) {
      square.red.set_integer(y, x, kRed.r);
      square.green.set_integer(y, x, kRed.g);
      square.blue.set_integer(y, x, kRed.b);
    }
  Value ppm = caldrakit::to_value(square);
  // Three identical frames: the square never moves, so it has to be found without motion.
  caldrakit::pnm_movie_to_video_file(caldrakit::make_vector({ppm, ppm, ppm}), video, "Jpeg");
  std::vector<Value> hst{caldrakit::make_string(video), caldrakit::make_string("Jpeg"), Value(30), Value(30),
                         Value(10), Value(20), Value(20), Value(2), Value(2), Value(1), Value(1), Value(1), Value(10),
                         Value(2), caldrakit::kFalse, caldrakit::kFalse};
  Value movie = caldratest::apply_operation(table(), "hst", hst);
  // Fatal on a mismatch, because the next line reads element 2.
  ASSERT_EQ(caldrakit::vector_length(movie), 3u);
  EXPECT_EQ(caldrakit::length(caldrakit::vector_ref(movie, 2)), 1u);
}

}  // namespace
}  // namespace trackingtest
