// The capture operations as the console calls them: names, argument
// conversion and results as values.
#include "capture/console_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/test/tracker_fixture.h"
#include "core/printer.h"
#include "core/reader.h"

namespace capturetest {
namespace {

using caldrakit::Operations;
using caldrakit::read_from_string;
using caldrakit::Value;
using caldrakit::write_to_string;

class CaptureConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { register_capture_operations(ops_); }
  std::string call(const char* name, std::vector<const char*> args) {
    const caldrakit::Operation* op = ops_.find(name);
    EXPECT_NE(op, nullptr) << name;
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

}  // namespace
}  // namespace capturetest
