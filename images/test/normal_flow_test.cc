/*
 * Checks the normal flow between two grey frames and the grouping of a bitmap's set cells by
 * distance, mostly by comparing the printed form of a result with literal text. Both subjects come
 * in a library form and a native twin, and the tests pin down where the two agree and where they
 * differ: floored or unfloored means, a round disc or a rounded window. A slow clusterer written
 * out here serves as a reference on pseudo-random bitmaps. Bad arguments are tried in death tests,
 * by exit status and message. The twin's window table outlives a call, so the test of its radius
 * depends on the order of its steps.
 */
#include "images/normal_flow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "images/native_array.h"
#include "images/test/value_text.h"

namespace {

using namespace caldrakit;
using namespace marlib;
using imagetest::exact_text;
using imagetest::leading_text;
using imagetest::rd;
using imagetest::w;

// The first row sets the width, so there must be at least one row and none may be longer than the
// first. The raw flag and maxval are stored as given; the samples are not checked against maxval.
Pgm grey(const std::vector<std::vector<int>>& rows, bool raw = false, std::int64_t maxval = 255) {
  Plane p(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), SampleKind::Byte);
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x) p.set_integer(int(y), int(x), rows[y][x]);
  return Pgm{raw, maxval, p};
}

TEST(NormalFlow, OneCube) {
  // Ex = (32 - 16) / 4 = 4, Ey = 0, Et = (32 - 16) / 4 = 4: G = 4, flow 1.
  Pgm a = grey({{0, 8}, {0, 8}}), b = grey({{8, 8}, {8, 8}});
  // The last argument is the flow that maps to full brightness: flow 1 of 2 gives 127.5, cut to
  // 127. With 0.5 the result would be 510 and is held at 255. With a gradient threshold of 4.5 the
  // cube's gradient of 4 is too weak and the cell stays 0.
  EXPECT_EQ(w(to_value(normal_flow_magnitude(a, b, 1.0, 0, Num(2)))), "#(PGM #F 255 #(#(127 0) #(0 0)))");
  EXPECT_EQ(w(to_value(normal_flow_magnitude(a, b, 1.0, 0, Num(0.5)))), "#(PGM #F 255 #(#(255 0) #(0 0)))");
  EXPECT_EQ(w(to_value(normal_flow_magnitude(a, b, 4.5, 0, Num(1)))), "#(PGM #F 255 #(#(0 0) #(0 0)))");
  // Both thresholds are inclusive: a flow of exactly 1 passes 1.0 and a gradient of exactly 4
  // passes 4.0, while 1.5 and 5.0 are just out of reach.
  struct Case {
    double gradient, flow;
    const char* expected;
  } cases[] = {
      {1.0, 1.0, "#(PBM #F #(#(#T #F) #(#F #F)))"},
      {4.0, 0.5, "#(PBM #F #(#(#T #F) #(#F #F)))"},
      {1.0, 1.5, "#(PBM #F #(#(#F #F) #(#F #F)))"},
      {5.0, 0.5, "#(PBM #F #(#(#F #F) #(#F #F)))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w(to_value(threshold_normal_flow_magnitude(a, b, c.gradient, 0, c.flow))), c.expected) << c.gradient;
    EXPECT_EQ(w(to_value(c_threshold_normal_flow_magnitude(a, b, c.gradient, 0, c.flow))), c.expected)
        << c.gradient;
  }
}

// A 12 x 16 frame with a bright square, and the same square one column to
// the right.
Pgm square_frame(int left) {
  // The square covers rows 3 to 8 and six columns from left on, so left may be at most 10 in a
  // frame 16 wide.
  std::vector<std::vector<int>> rows(12, std::vector<int>(16, 20));
  for (int y = 3; y < 9; ++y)
    for (int x = left; x < left + 6; ++x) rows[std::size_t(y)][std::size_t(x)] = 200;
  return grey(rows, true);
}

TEST(NormalFlow, IdenticalFramesHaveNoFlow) {
  Pgm a = square_frame(4);
  for (int n : {0, 1, 2}) {
    Pgm m = normal_flow_magnitude(a, a, 0.5, n, Num(1));
    EXPECT_TRUE(m.raw);
    EXPECT_EQ(m.maxval, 255);
    // The gradient threshold must be above 0 here: the flat parts have gradient 0 and would
    // otherwise reach the division. The flow threshold must be above 0 too, as a flow of 0 would
    // meet a threshold of 0.
    Pbm t = threshold_normal_flow_magnitude(a, a, 0.5, n, 0.1);
    Pbm c = c_threshold_normal_flow_magnitude(a, a, 0.5, n, 0.1);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(m.grey.integer(y, x), 0);
        EXPECT_FALSE(t.bitmap.bit(y, x));
        EXPECT_FALSE(c.bitmap.bit(y, x));
      }
  }
}

TEST(NormalFlow, MovingEdgesAndTheTwin) {
  Pgm a = square_frame(4), b = square_frame(5);
  // Without smoothing both forms see the same integers.
  Pbm lib = threshold_normal_flow_magnitude(a, b, 1.0, 0, 0.2);
  Pbm twin = c_threshold_normal_flow_magnitude(a, b, 1.0, 0, 0.2);
  // Counts the true cells, because a result that is false everywhere would pass the checks inside
  // the loop.
  int moving = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(lib.bitmap.bit(y, x), twin.bitmap.bit(y, x)) << y << " " << x;
      moving += lib.bitmap.bit(y, x);
      // Flow only where an edge moved: the columns around 4 and 10.
      if (lib.bitmap.bit(y, x)) {
        // The frames differ only in columns 4 and 10, and the cube at x spans x and x + 1, which
        // leaves 3, 4, 9 and 10. At row 5, column 4, Ex = (800 - 440) / 4 = 90 and Et = (440 -
        // 800) / 4 = -90, a flow of 1.
        EXPECT_TRUE(x == 3 || x == 4 || x == 9 || x == 10) << y << " " << x;
      }
    }
  EXPECT_GT(moving, 0);
  // The last row and column stay false.
  for (int x = 0; x < 16; ++x) EXPECT_FALSE(twin.bitmap.bit(11, x));
  // A cube needs a neighbour below and to the right, which these cells lack.
  for (int y = 0; y < 12; ++y) EXPECT_FALSE(twin.bitmap.bit(y, 15));

  // The magnitude is smoothed once more: with n = 1 its border of width 1
  // is 0 and some cell inside is not.
  Pgm m = normal_flow_magnitude(a, b, 1.0, 1, Num(1));
  int inside = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      if (y == 0 || x == 0 || y == 11 || x == 15) {
        EXPECT_EQ(m.grey.integer(y, x), 0);
      }
      inside += m.grey.integer(y, x) > 0;
    }
  EXPECT_GT(inside, 0);
}

TEST(NormalFlow, TheTwinKeepsTheMeansUnfloored) {
  // One cell of 8 in a 3 x 3 frame: its box mean with n = 1 is 8/9, 0 once
  // floored.  The library sees no gradient, the twin sees flow 1/sqrt(2)
  // in the four cubes around the centre.
  Pgm a = grey({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), b = grey({{0, 0, 0}, {0, 8, 0}, {0, 0, 0}});
  EXPECT_EQ(w(to_value(threshold_normal_flow_magnitude(a, b, 0.1, 1, 0.5))),
            "#(PBM #F #(#(#F #F #F) #(#F #F #F) #(#F #F #F)))");
  // In the cube at (0, 0) only one of the eight corners is 8/9, so Ex, Ey and Et are each 2/9. The
  // gradient is about 0.314, above 0.1, and the flow about 0.707, which passes 0.5 here and fails
  // 0.75 below.
  EXPECT_EQ(w(to_value(c_threshold_normal_flow_magnitude(a, b, 0.1, 1, 0.5))),
            "#(PBM #F #(#(#T #T #F) #(#T #T #F) #(#F #F #F)))");
  EXPECT_EQ(w(to_value(c_threshold_normal_flow_magnitude(a, b, 0.1, 1, 0.75))),
            "#(PBM #F #(#(#F #F #F) #(#F #F #F) #(#F #F #F)))");
}

TEST(NormalFlowDeathTest, MismatchedFrames) {
  imagetest::as_program();
  Pgm a = grey({{1, 2}, {3, 4}});
  struct Case {
    Pgm b;
    // After the maxval case, each frame differs from a in one respect only: the raw flag, the
    // width, then the height.
    bool library_refuses, twin_refuses;
  } cases[] = {
      {grey({{1, 2}, {3, 4}}, false, 100), true, false},  // maxval: only the library compares it
      {grey({{1, 2}, {3, 4}}, true), true, true},
      {grey({{1, 2, 3}, {3, 4, 5}}), true, true},
      {grey({{1, 2}}), true, true},
  };
  for (const auto& c : cases) {
    if (c.library_refuses) {
      EXPECT_EXIT(normal_flow_magnitude(a, c.b, 1.0, 0, Num(1)), testing::ExitedWithCode(255),
                  exact_text("imagetest: Arguments to NORMAL-FLOW-MAGNITUDE are not matching PGMs\n"));
      EXPECT_EXIT(threshold_normal_flow_magnitude(a, c.b, 1.0, 0, 1.0), testing::ExitedWithCode(255),
                  exact_text("imagetest: Arguments to THRESHOLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs\n"));
    }
    if (c.twin_refuses) {
      EXPECT_EXIT(c_threshold_normal_flow_magnitude(a, c.b, 1.0, 0, 1.0), testing::ExitedWithCode(255),
                  exact_text("imagetest: Arguments to C-THRESHOLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs\n"));
    } else {
      EXPECT_EQ(c_threshold_normal_flow_magnitude(a, c.b, 1.0, 0, 1.0).width(), 2);
    }
  }
  // Only the forms that take a Value can be handed a bitmap at all. It is tried once as the second
  // frame and once as the first.
  Value g = to_value(a), bitmap = rd("#(PBM #F #(#(#T #T) #(#T #T)))");
  EXPECT_EXIT(normal_flow_magnitude(g, bitmap, Value(1), Value(0), Value(1)), testing::ExitedWithCode(255),
              exact_text("imagetest: Arguments to NORMAL-FLOW-MAGNITUDE are not matching PGMs\n"));
  EXPECT_EXIT(c_threshold_normal_flow_magnitude(bitmap, g, Value(1), Value(0), Value(1)),
              testing::ExitedWithCode(255),
              exact_text("imagetest: Arguments to C-THRESHOLD-NORMAL-FLOW-MAGNITUDE are not matching PGMs\n"));
  // A flat frame with no gradient threshold divides by a zero gradient.
  Pgm flat = grey({{5, 5}, {5, 5}});
  // A threshold of 0 lets the gradient of 0 through. That divisor is inexact and prints as "0.";
  // in the next check it is the exact full-scale flow, printed as "0", in frames whose gradient of
  // 4 does reach the scaling.
  EXPECT_EXIT(threshold_normal_flow_magnitude(flat, flat, 0.0, 0, 1.0), testing::ExitedWithCode(1),
              leading_text("***** / Divisor is equal to 0: 0.\n"));
  EXPECT_EXIT(normal_flow_magnitude(grey({{0, 8}, {0, 8}}), grey({{8, 8}, {8, 8}}), 1.0, 0, Num(0)),
              testing::ExitedWithCode(1), leading_text("***** / Divisor is equal to 0: 0\n"));
}

// ---------------------------------------------------------------------------
// Proximity clustering.

Pbm bitmap(const std::vector<std::string>& rows) {
  // A '#' sets a cell and any other character clears it. As in grey, the first row decides the
  // width.
  Plane p(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), SampleKind::Bit);
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x) p.set_bit(int(y), int(x), rows[y][x] == '#');
  return Pbm{false, p};
}

std::string clusters_text(const std::vector<Cluster>& clusters) { return w(clusters_to_value(clusters)); }

TEST(ProximityClusterer, BothForms) {
  struct Case {
    std::vector<std::string> rows;
    int radius;
    const char *library, *native;
  } cases[] = {
      {{"....", "...."}, 2, "()", "()"},
      // Clusters in the order of their first cells, each point put in front.
      {{"##...", "....#", "...##"}, 1, "((#(1 0) #(0 0)) (#(4 2) #(3 2) #(4 1)))",
       "((#(1 0) #(0 0)) (#(4 2) #(3 2) #(4 1)))"},
      // Exactly the radius apart: one cluster.
      {{"#..#"}, 3, "((#(3 0) #(0 0)))", "((#(3 0) #(0 0)))"},
      {{"#...", "....", "..#."}, 2, "((#(0 0)) (#(2 2)))", "((#(0 0)) (#(2 2)))"},
      // Radius 4 at vertical offset 1: the window reaches 4 columns, the
      // disc (sqrt 17 > 4) does not.
      {{"#....", "....#"}, 4, "((#(0 0)) (#(4 1)))", "((#(4 1) #(0 0)))"},
      // Chains: the first cell's cluster takes the whole chain.
      {{"#.#.#", ".....", "....#"}, 2, "((#(4 2) #(4 0) #(2 0) #(0 0)))", "((#(4 2) #(4 0) #(2 0) #(0 0)))"},
      {{"##", "##"}, 0, "((#(0 0)) (#(1 0)) (#(0 1)) (#(1 1)))", "((#(0 0)) (#(1 0)) (#(0 1)) (#(1 1)))"},
  };
  for (const auto& c : cases) {
    Pbm b = bitmap(c.rows);
    EXPECT_EQ(clusters_text(pbm_proximity_clusterer(b, c.radius)), c.library) << c.rows[0] << " " << c.radius;
    EXPECT_EQ(clusters_text(c_pbm_proximity_clusterer(b, c.radius)), c.native) << c.rows[0] << " " << c.radius;
  }
  // The two cells lie 2 columns apart, so radius 1 keeps them separate and radius 2 joins them.
  EXPECT_EQ(w(pbm_proximity_clusterer(to_value(bitmap({"#.#"})), Value(1))), "((#(0 0)) (#(2 0)))");
  EXPECT_EQ(w(c_pbm_proximity_clusterer(to_value(bitmap({"#.#"})), Value(2))), "((#(2 0) #(0 0)))");
}

// The clusterers exactly as the library defines them: grow each seed by full passes over
// the labelled copy until a pass changes nothing.
std::vector<Cluster> clusters_by_passes(const Pbm& b, int d, const std::function<bool(int, int)>& near) {
  // In the labelled copy 0 is a clear cell, 1 a set cell not yet claimed, and a negative number
  // the cluster that claimed it. Counting labels downwards from -1 keeps them clear of 0 and 1.
  const int h = b.height(), wd = b.width();
  std::vector<int> cells(std::size_t(h) * std::size_t(wd));
  auto l = [&](int y, int x) -> int& { return cells[std::size_t(y) * std::size_t(wd) + std::size_t(x)]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < wd; ++x) l(y, x) = b.bitmap.bit(y, x) ? 1 : 0;
  int label = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < wd; ++x) {
      if (l(y, x) != 1) continue;
      l(y, x) = label;
      // The loop must end: a pass asks for another one only if it turned at least one 1 into a
      // label, and nothing turns back into 1.
      for (bool changed = true; changed;) {
        changed = false;
        for (int y2 = 0; y2 < h; ++y2)
          for (int x2 = 0; x2 < wd; ++x2) {
            if (l(y2, x2) != label) continue;
            // The box keeps dy within d, so d * d - dy * dy is never negative when a near function
            // takes its root.
            for (int y3 = std::max(0, y2 - d); y3 <= std::min(h - 1, y2 + d); ++y3)
              for (int x3 = std::max(0, x2 - d); x3 <= std::min(wd - 1, x2 + d); ++x3)
                if (l(y3, x3) == 1 && near(y3 - y2, x3 - x2)) {
                  l(y3, x3) = label;
                  changed = true;
                }
          }
      }
      --label;
    }
  // The label is by now one past the last one used: after two clusters it is -3, so the size is 2,
  // and labels -1 and -2 go to slots 0 and 1.
  std::vector<Cluster> out(std::size_t(-1 - label));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < wd; ++x)
      if (l(y, x) < 0) {
        Cluster& c = out[std::size_t(-1 - l(y, x))];
        // Points are collected in a scan of their own, not while growing, so that their order
        // depends on position alone: each goes in front, and the last cell scanned leads.
        c.insert(c.begin(), Point(Num(x), Num(y)));
      }
  return out;
}

TEST(ProximityClusterer, AgreesWithRepeatedPasses) {
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same bitmaps on
  // every run.
  std::uint32_t seed = 12345;
  for (int trial = 0; trial < 6; ++trial) {
    std::vector<std::string> rows(13, std::string(17, '.'));
    for (auto& r : rows)
      for (char& ch : r) {
        seed = seed * 1103515245u + 12345u;
        // Takes the better mixed upper bits; about 12 cells in 100 are set, some 26 of the 221,
        // sparse enough to leave separate clusters.
        if ((seed >> 16) % 100 < 12) ch = '#';
      }
    Pbm b = bitmap(rows);
    for (int d = 0; d <= 4; ++d) {
      auto disc = [d](int dy, int dx) { return dx * dx + dy * dy <= d * d; };
      // The half-width is rounded to the nearest column, so the window can reach past the disc.
      // With d = 2 and dy = 1 the root of 3 becomes 2, and dx = 2 is near though 5 > 4. The window
      // is not symmetric in x and y: dy = 2 with dx = 1 is not near.
      auto window = [d](int dy, int dx) {
        return std::abs(dx) <= int(std::rint(std::sqrt(double(d * d - dy * dy))));
      };
      EXPECT_EQ(clusters_text(pbm_proximity_clusterer(b, d)), clusters_text(clusters_by_passes(b, d, disc)))
          << trial << " " << d;
      EXPECT_EQ(clusters_text(c_pbm_proximity_clusterer(b, d)), clusters_text(clusters_by_passes(b, d, window)))
          << trial << " " << d;
    }
  }
}

TEST(ProximityClusterer, WindowTableGrowsWhenAskedForMore) {
  setup_proximity_clusterer(4);
  EXPECT_EQ(proximity_clusterer_radius(), 4);
  // Asked for a larger radius than the table covers, the native routine
  // builds the table it needs instead of reading past the old one.
  setup_proximity_clusterer(1);
  Pbm b = bitmap({"#.......", "........", ".......#"});
  // At vertical offset 2, radius 7 reaches the root of 45, about 6.7, rounded to 7 columns: just
  // enough to join the cells.
  EXPECT_EQ(clusters_text(c_pbm_proximity_clusterer(b, 7)), "((#(7 2) #(0 0)))");
  EXPECT_EQ(proximity_clusterer_radius(), 7);
  // Radius 6 reaches only the root of 32, rounded to 6, so the cells part again. The larger table
  // stays in place, and the call must still go by its own radius.
  EXPECT_EQ(clusters_text(c_pbm_proximity_clusterer(b, 6)), "((#(0 0)) (#(7 2)))");
  EXPECT_EQ(proximity_clusterer_radius(), 7);

  // The native routine on its own: labels from `first` by `step`, the
  // label after the last one returned.
  std::int32_t** m = make_c_int_matrix(2, 3);
  const int cells[2][3] = {{5, 9, 5}, {9, 9, 5}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) m[y][x] = cells[y][x];
  // Radius 1 and cell value 5, then the step 10 and the first label 100. The lone 5 becomes 100,
  // the two on the right 110, and the 9s are left alone; two clusters make the result 100 + 2 * 10
  // = 120.
  EXPECT_EQ(pbm_proximity_clusterer(m, 2, 3, 1, 5, 10, 100), 120);
  EXPECT_EQ(w(c_int_matrix_to_matrix(m, 2, 3)), "#(#(100 9 110) #(9 9 110))");
  // The labels were written into the matrix itself, which belongs to the test and is freed by its
  // number of rows.
  free_c_int_matrix(m, 2);
}

TEST(ProximityClustererDeathTest, NotABitmap) {
  imagetest::as_program();
  // A valid PGM record, so the refusal is about the kind of image and not a malformed value. The
  // two forms refuse it with different messages.
  Value g = rd("#(PGM #F 255 #(#(1)))");
  EXPECT_EXIT(pbm_proximity_clusterer(g, Value(1)), testing::ExitedWithCode(255),
              exact_text("imagetest: This shouldn't happen\n"));
  EXPECT_EXIT(c_pbm_proximity_clusterer(g, Value(1)), testing::ExitedWithCode(255),
              exact_text("imagetest: Argument to C-PBM-PROXIMITY-CLUSTERER is not a PBM\n"));
}

}  // namespace
