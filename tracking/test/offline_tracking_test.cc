// The motion stage shared by the native video-file trackers, on planes of
// its own: the mass limit, the proximity disc and the conjuring of the last
// motion mask.
#include "tracking/detail/offline_tracking.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "images/native_array.h"

namespace capturetest {
namespace {

using marlib::detail::MotionStage;

// Three native planes of h x w, every sample 0.
struct Planes {
  int h, w;
  std::int32_t** p[3];
  Planes(int h_, int w_) : h(h_), w(w_) {
    for (auto& m : p) {
      m = caldrakit::make_c_int_matrix(h, w);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m[y][x] = 0;
    }
  }
  ~Planes() {
    for (auto& m : p) caldrakit::free_c_int_matrix(m, h);
  }
  void set(int y, int x, int v) { p[0][y][x] = p[1][y][x] = p[2][y][x] = v; }
};

TEST(MotionStage, RegionsOfAtLeastTheMassWithinTheDisc) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> changed;  // (row, column)
    int radius;
    MotionStage::Outcome outcome;
    int label;  // after the clustering, from 5
  } cases[] = {
      {"exactly the mass", {{2, 2}, {2, 3}, {2, 4}, {2, 5}}, 1, MotionStage::Outcome::Found, 6},
      {"one pixel short", {{2, 2}, {2, 3}, {2, 4}}, 1, MotionStage::Outcome::CannotConjure, 5},
      {"apart by two", {{2, 2}, {2, 4}, {2, 6}, {2, 8}}, 1, MotionStage::Outcome::CannotConjure, 5},
      {"joined by the disc", {{2, 2}, {2, 4}, {2, 6}, {2, 8}}, 2, MotionStage::Outcome::Found, 6},
      {"two regions", {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {8, 8}, {8, 9}, {9, 8}, {9, 9}}, 1,
       MotionStage::Outcome::Found, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planes previous(10, 10), current(10, 10);
    for (auto [y, x] : c.changed) current.set(y, x, 10);
    MotionStage stage;
    stage.make(10, 10, 299, 4, c.radius);  // a change of 10 in each plane: 300
    stage.detect(1, current.p[0], current.p[1], current.p[2], previous.p[0], previous.p[1], previous.p[2]);
    int label = 5;
    EXPECT_EQ(stage.cluster(label), c.outcome);
    EXPECT_EQ(label, c.label);
    // Too small regions stop moving and are marked as such.
    auto [y, x] = c.changed[0];
    EXPECT_EQ(stage.mask()[y][x], c.outcome == MotionStage::Outcome::Found ? 1 : 0);
    EXPECT_EQ(stage.planes().labels[y][x], c.outcome == MotionStage::Outcome::Found ? 5 : -2);
    stage.free();
  }
}

TEST(MotionStage, AStillFrameAfterMotionConjuresTheLastMask) {
  Planes a(10, 10), b(10, 10);
  for (int x = 2; x < 8; ++x) b.set(4, x, 10);
  MotionStage stage;
  stage.make(10, 10, 299, 4, 1);
  int label = 0;
  stage.detect(0, a.p[0], a.p[1], a.p[2], a.p[0], a.p[1], a.p[2]);
  EXPECT_EQ(stage.cluster(label), MotionStage::Outcome::CannotConjure);  // frame 0: no motion
  stage.detect(1, b.p[0], b.p[1], b.p[2], a.p[0], a.p[1], a.p[2]);
  EXPECT_EQ(stage.cluster(label), MotionStage::Outcome::Found);
  EXPECT_TRUE(stage.motion_seen());
  label = 0;
  int conjured = 0;
  stage.detect(2, b.p[0], b.p[1], b.p[2], b.p[0], b.p[1], b.p[2]);
  EXPECT_EQ(stage.cluster(label, [&] { ++conjured; }), MotionStage::Outcome::FoundByConjuring);
  EXPECT_EQ(conjured, 1);
  EXPECT_EQ(label, 1);
  EXPECT_EQ(stage.mask()[4][3], 1);
  stage.free();
}

TEST(MotionStage, DiscHalfWidths) {
  EXPECT_EQ(marlib::detail::disc_table(3), (std::vector<int>{3, 3, 2, 0}));
  EXPECT_EQ(marlib::detail::disc_table(5), (std::vector<int>{5, 5, 5, 4, 3, 0}));
  EXPECT_EQ(marlib::detail::disc_table(0), (std::vector<int>{0}));
}

}  // namespace
}  // namespace capturetest
