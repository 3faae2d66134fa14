// The capture operations as the console calls them: names, argument
// conversion and results as values.
#include "capture/console_ops.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/test/tracker_fixture.h"
#include "core/printer.h"
#include "core/test/console_cases.h"
#include "images/planes.h"
#include "images/video.h"

namespace capturetest {
namespace {

using caldrakit::Value;
using caldrakit::write_to_string;
using caldratest::apply_operation;
using caldratest::console_arguments;

const caldrakit::Operations& table() { return caldratest::registered_operations<register_capture_operations>(); }

TEST(CaptureConsoleTest, CleanUpAndCorrespondenceByName) {
  // In the second case (0 0) goes because it lies 2 from (2 0), under the limit of 3. In the
  // correspondence case the second frame lists its polygons in the other order, and the result
  // reorders them to follow the first frame.
  const caldratest::ConsoleCase cases[] = {
      {"convex-hull-of-polygon", "(#(#(0 0) #(5 0) #(10 0) #(10 10)))", "#(#(10 10) #(0 0) #(10 0))"},
      {"merge-close-vertices", "(#(#(0 0) #(2 0) #(1 10)) 3)", "#(#(2 0) #(1 10))"},
      {"merge-collinear-edges", "(#(#(0 0) #(1 0) #(2 0)) 0.)", "#(#(0 0) #(2 0))"},
      {"polygon-correspondence", "(#(((#(0 0)) (#(100 100))) ((#(101 100)) (#(1 0)))) 0 1 1 1 0.15)",
       "#(((#(0 0)) (#(100 100))) ((#(1 0)) (#(101 100))))"},
      {"centroid", "((#(2 4)))", "#(2 4)"},
  };
  caldratest::expect_console_cases(table(), cases);
  // The hues are compared the short way round the circle: 10 degrees up to 360 and 10 beyond, not
  // 340.
  EXPECT_NEAR(std::stod(caldratest::run_console_case(table(), {"separation", "(350 10)", ""})), 20.0, 1e-9);
}

TEST(CaptureConsoleTest, RecordsAndGlobals) {
  // Records print as vectors whose first element is the type's name, and the symbols a and b read
  // from the text print in upper case.
  const caldratest::ConsoleCase cases[] = {
      {"make-link", "(1 2 #F #F #F)", "#(LINK 1 2 #F #F #F)"},
      {"link?", "(#(LINK 1 2 #F #F #F))", "#T"},
      {"link-synthetic?", "(#(LINK 1 2 #F #F #T))", "#T"},
      {"coloured-ellipse-colour", "(#(COLOURED-ELLIPSE 120 #F))", "120"},
      {"make-empty-link", "((a b))", "#(LINK (A B) #F #F #F #F)"},
  };
  caldratest::expect_console_cases(table(), cases);
  ASSERT_NE(table().find_global("*max-ap*"), nullptr);
  // 76800 is 320 times 240, the area of a full-size frame.
  EXPECT_EQ(write_to_string(table().find_global("*max-ap*")->get()), "76800");
  EXPECT_EQ(write_to_string(table().find_global("*max-x*")->get()), "320");
}

TEST(CaptureConsoleTest, HackTrackOverTheStoreByName) {
  // Two slots of 120 x 160 pixels, three bytes each, all the same grey, so the two frames do not
  // differ.
  std::vector<std::uint8_t> store(2 * 120 * 160 * 3, 128);
  meteor_frames = store.data();
  meteor_height = 120;
  meteor_width = 160;
  meteor_uninterlaced = 0;
  meteor_frame_slots = 2;
  // A count other than 0 beforehand shows that the operation itself writes the 0 expected below.
  gobject_k[0] = 9;
  apply_operation(table(), "meteor-hack-track!", console_arguments("(0 1 1 60 2 24 100 4)"));
  EXPECT_EQ(gobject_k[0], 0);
  // Byte 57600 is the first byte of slot 1.
  EXPECT_EQ(store[120 * 160 * 3], 255);  // painted white
  // The store is a local vector, so the global must not keep pointing at it once the test ends.
  meteor_frames = nullptr;
}

TEST(CaptureConsoleTest, StoreTablesAndVideoTrackingByName) {
  apply_operation(table(), "meteor-startup-offline", console_arguments("(120 160 2 #T)"));
  EXPECT_EQ(table().find("*meteor-height*"), nullptr);  // a global, not an operation
  EXPECT_EQ(write_to_string(table().find_global("*meteor-width*")->get()), "160");
  // A frame with a red square, put into slot 0 and read back.
  Frame f(120, 160);
  f.rect(48, 79, 32, 63, kRed.r, kRed.g, kRed.b);
  load(0, f);
  ASSERT_NE(table().find("meteor-frame->ppm"), nullptr);
  Value ppm = apply_operation(table(), "meteor-frame->ppm", {Value(0)});
  apply_operation(table(), "meteor-ppm->frame!", {Value(1), ppm});
  // The point (40, 60) lies inside the square, 40 between 32 and 63 and 60 between 48 and 79, so
  // red here shows that the image survived the trip from slot 0 to slot 1.
  EXPECT_EQ(pixel(1, 40, 60), (Rgb{kRed.r, kRed.g, kRed.b}));
  // Written as a video and tracked off line.
  char dir[] = "/tmp/capture_console.XXXXXX";
  // mkdtemp writes the generated name into its argument, which is why dir is an array and not a
  // string literal.
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string video = std::string(dir) + "/clip.Jpeg";
  caldrakit::pnm_movie_to_video_file(caldrakit::make_vector({ppm, ppm}), video, "Jpeg");
  // After the pathname and type come seven flags and five thresholds in the order of
  // VideoTracking's members: ellipses are off, while polygons, hull and shutdown are on.
  std::vector<Value> track{caldrakit::make_string(video), caldrakit::make_string("Jpeg"), caldrakit::kTrue,
                           caldrakit::kFalse, caldrakit::kFalse, caldrakit::kFalse, caldrakit::kTrue, caldrakit::kTrue,
                           caldrakit::kTrue, Value(24), Value(60), Value(4), Value(200), Value(8)};
  Value result = apply_operation(table(), "meteor-track-video-file", track);
  // Removed before the checks, so a failing assertion does not leave the directory behind.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(write_to_string(caldrakit::car(result)), "#F");
  Value polygons = caldrakit::car(caldrakit::cdr(result));
  ASSERT_EQ(caldrakit::vector_length(polygons), 2u);
  // The red square is the one object expected in the frame.
  EXPECT_EQ(caldrakit::vector_length(caldrakit::vector_ref(polygons, 1)), 1u);
  // Reads slot 1 directly after the shutdown: the result tables outlive the frame store, and frame
  // 1 of the fudged movie is slot 1 itself.
  EXPECT_EQ(caldratest::run_console_case(table(), {"get-polygon-movie", "(1 2)", ""}),
            write_to_string(caldrakit::make_vector({caldrakit::vector_ref(polygons, 1)})));
  // Both frames of the video are the same image, so slot 1 shows no motion against slot 0.
  EXPECT_EQ(caldratest::run_console_case(table(), {"get-motion?", "(1)", ""}), "#F");
  EXPECT_EQ(meteor_frames, nullptr);  // shut down
}

}  // namespace
}  // namespace capturetest
