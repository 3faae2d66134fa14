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
#include "core/reader.h"
#include "images/planes.h"
#include "images/video.h"

namespace capturetest {
namespace {

using caldrakit::Operations;
using caldrakit::read_from_string;
using caldrakit::Value;
using caldrakit::write_to_string;

class CaptureConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { register_capture_operations(ops_); }
  // The result's text; empty when no operation has the name.
  std::string call(const char* name, std::vector<const char*> args) {
    const caldrakit::Operation* op = ops_.find(name);
    if (!op) return "";
    std::vector<Value> values;
    for (const char* a : args) values.push_back(read_from_string(a));
    return write_to_string(Operations::apply(*op, values));
  }
  Operations ops_;
};

TEST_F(CaptureConsoleTest, CleanUpAndCorrespondenceByName) {
  EXPECT_EQ(call("convex-hull-of-polygon", {"#(#(0 0) #(5 0) #(10 0) #(10 10))"}), "#(#(10 10) #(0 0) #(10 0))");
  EXPECT_EQ(call("merge-close-vertices", {"#(#(0 0) #(2 0) #(1 10))", "3"}), "#(#(2 0) #(1 10))");
  EXPECT_EQ(call("merge-collinear-edges", {"#(#(0 0) #(1 0) #(2 0))", "0."}), "#(#(0 0) #(2 0))");
  EXPECT_EQ(call("polygon-correspondence",
                 {"#(((#(0 0)) (#(100 100))) ((#(101 100)) (#(1 0))))", "0", "1", "1", "1", "0.15"}),
            "#(((#(0 0)) (#(100 100))) ((#(1 0)) (#(101 100))))");
  EXPECT_NEAR(std::stod(call("separation", {"350", "10"})), 20.0, 1e-9);
  EXPECT_EQ(call("centroid", {"(#(2 4))"}), "#(2 4)");
}

TEST_F(CaptureConsoleTest, RecordsAndGlobals) {
  EXPECT_EQ(call("make-link", {"1", "2", "#F", "#F", "#F"}), "#(LINK 1 2 #F #F #F)");
  EXPECT_EQ(call("link?", {"#(LINK 1 2 #F #F #F)"}), "#T");
  EXPECT_EQ(call("link-synthetic?", {"#(LINK 1 2 #F #F #T)"}), "#T");
  EXPECT_EQ(call("coloured-ellipse-colour", {"#(COLOURED-ELLIPSE 120 #F)"}), "120");
  EXPECT_EQ(call("make-empty-link", {"(a b)"}), "#(LINK (A B) #F #F #F #F)");
  ASSERT_NE(ops_.find_global("*max-ap*"), nullptr);
  EXPECT_EQ(write_to_string(ops_.find_global("*max-ap*")->get()), "76800");
  EXPECT_EQ(write_to_string(ops_.find_global("*max-x*")->get()), "320");
}

TEST_F(CaptureConsoleTest, HackTrackOverTheStoreByName) {
  std::vector<std::uint8_t> store(2 * 120 * 160 * 3, 128);
  meteor_frames = store.data();
  meteor_height = 120;
  meteor_width = 160;
  meteor_uninterlaced = 0;
  meteor_frame_slots = 2;
  gobject_k[0] = 9;
  call("meteor-hack-track!", {"0", "1", "1", "60", "2", "24", "100", "4"});
  EXPECT_EQ(gobject_k[0], 0);
  EXPECT_EQ(store[120 * 160 * 3], 255);  // painted white
  meteor_frames = nullptr;
}

TEST_F(CaptureConsoleTest, StoreTablesAndVideoTrackingByName) {
  call("meteor-startup-offline", {"120", "160", "2", "#T"});
  EXPECT_EQ(call("*meteor-height*", {}), "");  // a global, not an operation
  EXPECT_EQ(write_to_string(ops_.find_global("*meteor-width*")->get()), "160");
  // A frame with a red square, put into slot 0 and read back.
  Frame f(120, 160);
  f.rect(48, 79, 32, 63, kRed.r, kRed.g, kRed.b);
  load(0, f);
  const caldrakit::Operation* to_ppm = ops_.find("meteor-frame->ppm");
  ASSERT_NE(to_ppm, nullptr);
  std::vector<Value> slot0{Value(0)};
  Value ppm = Operations::apply(*to_ppm, slot0);
  std::vector<Value> args{Value(1), ppm};
  Operations::apply(*ops_.find("meteor-ppm->frame!"), args);
  EXPECT_EQ(pixel(1, 40, 60), (Rgb{kRed.r, kRed.g, kRed.b}));
  // Written as a video and tracked off line.
  char dir[] = "/tmp/capture_console.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string video = std::string(dir) + "/clip.Jpeg";
  caldrakit::pnm_movie_to_video_file(caldrakit::make_vector({ppm, ppm}), video, "Jpeg");
  std::vector<Value> track{caldrakit::make_string(video), caldrakit::make_string("Jpeg"), caldrakit::kTrue,
                           caldrakit::kFalse, caldrakit::kFalse, caldrakit::kFalse, caldrakit::kTrue, caldrakit::kTrue,
                           caldrakit::kTrue, Value(24), Value(60), Value(4), Value(200), Value(8)};
  Value result = Operations::apply(*ops_.find("meteor-track-video-file"), track);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(write_to_string(caldrakit::car(result)), "#F");
  Value polygons = caldrakit::car(caldrakit::cdr(result));
  ASSERT_EQ(caldrakit::vector_length(polygons), 2u);
  EXPECT_EQ(caldrakit::vector_length(caldrakit::vector_ref(polygons, 1)), 1u);
  EXPECT_EQ(call("get-polygon-movie", {"1", "2"}), write_to_string(caldrakit::make_vector({caldrakit::vector_ref(polygons, 1)})));
  EXPECT_EQ(call("get-motion?", {"1"}), "#F");
  EXPECT_EQ(meteor_frames, nullptr);  // shut down
}

}  // namespace
}  // namespace capturetest
