/*
 * Checks the grouping of line segments by expectation maximisation on two far-apart clusters whose
 * right answer can be worked out by hand. A run leaves its parameters in marlib::em_state() and
 * marlib::m, which the tests read afterwards and from which a run without a group count carries
 * on. Both are globals, so the warm-start test makes its own first run. The last test sends the
 * same segments through the Value form.
 */
#include "regions/em_lines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "regions/test/grids.h"

namespace {

using namespace regions_test;
using caldrakit::LineSegment;
using caldrakit::Num;
using caldrakit::Point;

LineSegment seg(double a, double b, double c, double d) {
  return LineSegment(Point(Num(a), Num(b)), Point(Num(c), Num(d)));
}

// Each cluster is three parallel segments 10 long, centred on (5, 5) and (505, 505), so a correct
// grouping puts three members on each side.
std::vector<LineSegment> two_clusters() {
  std::vector<LineSegment> s;
  for (int y : {0, 5, 10}) s.push_back(seg(0, y, 10, y));
  for (int y : {500, 505, 510}) s.push_back(seg(500, y, 510, y));
  return s;
}

TEST(EmGroup, TwoSeparatedClusters) {
  std::vector<LineSegment> lines = two_clusters();
  std::vector<marlib::Group> groups = marlib::em_group(2, lines, 5);
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_TRUE(marlib::m);
  EXPECT_EQ(*marlib::m, 2);
  for (const marlib::Group& g : groups) {
    ASSERT_EQ(g.lines.size(), 3u);
    // The order of the groups is not assumed: the first member tells which cluster this group
    // should be, and the next loop rejects members of the other one.
    double centre = g.lines[0].p.x.v == 0 ? 5 : 505;
    for (const LineSegment& l : g.lines) EXPECT_EQ(l.p.x.v == 0 ? 5.0 : 505.0, centre);
    EXPECT_NEAR(g.ellipse.x0.v, centre, 1e-9);
    EXPECT_NEAR(g.ellipse.y0.v, centre, 1e-9);
    EXPECT_NEAR(g.ellipse.a.v, std::sqrt(20.0), 1e-9);
    EXPECT_NEAR(g.ellipse.b.v, std::sqrt(20.0), 1e-9);
  }
  // Two groups of three could both hold the same cluster; different left ends rule that out.
  EXPECT_NE(groups[0].lines[0].p.x.v, groups[1].lines[0].p.x.v);
  // Segments of one length weigh 1 each.
  for (double s : marlib::em_state().s) EXPECT_EQ(s, 1.0);
}

TEST(EmGroup, WarmStartKeepsTheGroups) {
  marlib::em_group(2, two_clusters(), 1);
  // A copy, because the next run overwrites the state.
  std::vector<double> mu_x = marlib::em_state().mu_x;
  marlib::em_em(std::nullopt, two_clusters());
  EXPECT_EQ(marlib::em_state().log_pi.size(), 2u);
  std::vector<double> after = marlib::em_state().mu_x;
  // The components may come out in either order, so both lists of means are sorted before they are
  // paired.
  std::sort(mu_x.begin(), mu_x.end());
  std::sort(after.begin(), after.end());
  for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(after[j], mu_x[j], 1e-9);
}

TEST(EmGroup, Trace) {
  marlib::em_state().p_p = true;
  std::string text = stdout_of([] { marlib::em_em(2, two_clusters()); });
  // The flag is global: left on, it would make later runs print too.
  marlib::em_state().p_p = false;
  std::vector<std::string> lines = lines_of(text);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Z");
  EXPECT_EQ(lines[2], "PI");
  EXPECT_EQ(lines[3], "#(0.5 0.5)");
  EXPECT_EQ(lines[4], "MU");
  EXPECT_EQ(lines[7], "SIGMA");
  // rfind from position 0 matches only at the start, so the prefix is tested and the number after
  // it stays open.
  EXPECT_EQ(lines[11].rfind("Initial log likelihood: ", 0), 0u) << lines[11];
  EXPECT_EQ(lines[12], "LOG-PI/LOG-FIJ/LOG-PI+LOG-FIJ/EXP-LOG-PI+LOG-FIJ");
  EXPECT_EQ(lines.back().rfind("New log likelihood: ", 0), 0u) << lines.back();
}

TEST(EmGroup, FailuresStopAsTheArithmeticWould) {
  std::vector<LineSegment> lines = two_clusters();
  lines.push_back(seg(3, 3, 3, 3));
  EXPECT_EXIT(marlib::em_group(2, lines, 1), testing::ExitedWithCode(1), "Divisor is equal to 0: 0");
  EXPECT_EXIT(marlib::em_group(2, {}, 1), testing::ExitedWithCode(1), "Divisor is equal to 0: 0");
  // The reset happens in the child process of the death test, so the parent keeps its marlib::m.
  EXPECT_EXIT(
      {
        marlib::m.reset();
        marlib::em_em(std::nullopt, two_clusters());
      },
      testing::ExitedWithCode(1), "Argument is not a POSITIVE INTEGER <= #F");
  EXPECT_EXIT(marlib::em_group(Value(2), rd("(1 2)"), Value(1)), testing::ExitedWithCode(1),
              "Argument is not a VECTOR: \\(1 2\\)");
}

TEST(EmGroup, ValueForm) {
  std::string text = "#(";
  // The casts to int write 10 as "10"; to_string of a double would give "10.000000".
  for (const LineSegment& l : two_clusters())
    text += "#(LINE-SEGMENT #(" + std::to_string(int(l.p.x.v)) + " " + std::to_string(int(l.p.y.v)) + ") #(" +
            std::to_string(int(l.q.x.v)) + " " + std::to_string(int(l.q.y.v)) + ")) ";
  Value groups = marlib::em_group(Value(2), rd(text + ")"), Value(0));
  ASSERT_EQ(caldrakit::vector_length(groups), 2u);
  EXPECT_EQ(caldrakit::length(marlib::group_lines(caldrakit::vector_ref(groups, 0))), 3u);
  EXPECT_EQ(w(caldrakit::vector_ref(marlib::group_ellipse(caldrakit::vector_ref(groups, 0)), 0)), "ELLIPSE");
}

}  // namespace
