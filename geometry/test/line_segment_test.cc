/*
 * Checks line segments in two forms: typed LineSegment objects and generic tagged vectors, which
 * must agree. Geometry tests compare directions, crossings and intersections, partly through
 * printed text, so the difference between an exact 2 and an inexact 2. counts. File tests write
 * into a temporary directory, read segments back in groups of four numbers and check the default
 * extension. The death tests pin down the message and exit status of failures.
 */
#include "geometry/line_segment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/files.h"
#include "geometry/test/test_util.h"

namespace geomtest {
namespace {

LineSegment seg(double x1, double y1, double x2, double y2) {
  // Whole coordinates get the flag and print without a point, others do not. The expected texts
  // rely on this: the length of (0 0)-(3 4) prints as 5, not 5.
  auto n = [](double d) { return d == std::floor(d) ? Num(d, true) : Num(d); };
  return LineSegment(Point(n(x1), n(y1)), Point(n(x2), n(y2)));
}

TEST(LineSegment, DirectionAndLength) {
  // The last digit shows that the difference is multiplied by the reciprocal of the length: 3 *
  // 0.2 gives 0.6000000000000001 in doubles, while 3 / 5 would give 0.6.
  EXPECT_EQ(w(point_to_value(tangent(seg(0, 0, 3, 4)))), "#(0.6000000000000001 0.8)");
  EXPECT_EQ(w(point_to_value(normal_2d(seg(0, 0, 2, 0)))), "#(0. 1.)");
  EXPECT_EQ(w(num_to_value(line_segment_length(seg(0, 0, 3, 4)))), "5");
  Value l = rd("#(LINE-SEGMENT #(0 0) #(2 0))");
  EXPECT_EQ(w(normal_2d(l)), "#(0. 1.)");
  EXPECT_EQ(w(tangent(rd("#(LINE-SEGMENT #(0 0) #(3 4))"))), "#(0.6000000000000001 0.8)");
  EXPECT_EQ(w(line_segment_length(l)), "2");
}

struct DirectionCase {
  const char* segment;
  const char* tangent;
  const char* normal;
};

TEST(LineSegment, TangentAndNormalTable) {
  // The normal is the tangent turned a quarter turn counter-clockwise, (-y, x), so (0.6 0.8)
  // becomes (-0.8 0.6). A length of 1 keeps results exact, as in #(0 1), while a length of 2
  // brings in the inexact factor 0.5 and gives #(1. 0.).
  const DirectionCase cases[] = {
      {"#(LINE-SEGMENT #(0 0) #(3 4))", "#(0.6000000000000001 0.8)", "#(-0.8 0.6000000000000001)"},
      {"#(LINE-SEGMENT #(0 0) #(2 0))", "#(1. 0.)", "#(0. 1.)"},
      {"#(LINE-SEGMENT #(0 0) #(0 1))", "#(0 1)", "#(-1 0)"},
      {"#(LINE-SEGMENT #(5 5) #(5 2))", "#(0. -1.)", "#(1. 0.)"},
      {"#(LINE-SEGMENT #(1. 1) #(2 2))", "#(0.7071067811865475 0.7071067811865475)",
       "#(-0.7071067811865475 0.7071067811865475)"},
  };
  for (const auto& c : cases) {
    Value l = rd(c.segment);
    EXPECT_EQ(w(tangent(l)), c.tangent) << c.segment;
    EXPECT_EQ(w(normal_2d(l)), c.normal) << c.segment;
    EXPECT_EQ(w(point_to_value(tangent(line_segment_from_value(l)))), c.tangent) << c.segment;
    EXPECT_EQ(w(point_to_value(normal_2d(line_segment_from_value(l)))), c.normal) << c.segment;
  }
}

struct PointOnCase {
  Point point;
  bool expected;
};

TEST(LineSegment, PointOnSegment) {
  // The end points count as on the segment. (5, 5) is on the line but past the end, and (2, 3) is
  // within the bounding box but off the line, so both conditions are needed.
  LineSegment l = seg(0, 0, 4, 4);
  const PointOnCase cases[] = {
      {Point(2, 2), true}, {Point(0, 0), true}, {Point(4, 4), true}, {Point(5, 5), false}, {Point(2, 3), false}};
  for (const auto& c : cases) EXPECT_EQ(point_on_line_segment_p(c.point, l), c.expected) << w(point_to_value(c.point));
  // A zero-length segment contains just its own point.
  EXPECT_TRUE(point_on_line_segment_p(Point(1, 1), seg(1, 1, 1, 1)));
  EXPECT_FALSE(point_on_line_segment_p(Point(1, 2), seg(1, 1, 1, 1)));
}

struct PairCase {
  LineSegment l1, l2;
  bool expected;
};

TEST(LineSegment, Collinear) {
  // Collinear means lying on one infinite line: the first pair is true although the segments are
  // far apart, and the parallel pair one unit apart is false.
  const PairCase cases[] = {
      {seg(0, 0, 1, 1), seg(5, 5, 7, 7), true},
      {seg(0, 0, 1, 1), seg(0, 1, 1, 2), false},
      {seg(0, 0, 4, 0), seg(1, 0, 3, 0), true},
  };
  for (const auto& c : cases) EXPECT_EQ(collinear_p(c.l1, c.l2), c.expected);
}

TEST(LineSegment, Cross) {
  // A crossing must be interior to both segments. The first four rows show that swapping the
  // segments or reversing one does not change the answer. In the last row the lines meet at (1.5,
  // 1.5), past the end (1, 1) of the first segment.
  const PairCase cases[] = {
      {seg(0, 0, 4, 4), seg(0, 4, 4, 0), true},
      {seg(0, 4, 4, 0), seg(0, 0, 4, 4), true},
      {seg(4, 4, 0, 0), seg(0, 4, 4, 0), true},
      {seg(0, 0, 4, 4), seg(4, 0, 0, 4), true},
      {seg(0, 0, 4, 0), seg(2, 0, 2, 3), false},  // touching
      {seg(0, 0, 4, 0), seg(4, 0, 4, 4), false},  // shared end point
      {seg(0, 0, 4, 0), seg(1, 0, 3, 0), false},  // collinear
      {seg(0, 0, 0, 0), seg(0, 0, 4, 4), false},  // zero length
      {seg(0, 0, 1, 1), seg(3, 0, 0, 3), false},  // would cross only beyond l1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cross_p(c.l1, c.l2), c.expected)
        << w(line_segment_to_value(c.l1)) << " " << w(line_segment_to_value(c.l2));
    EXPECT_EQ(cross_p(line_segment_to_value(c.l1), line_segment_to_value(c.l2)), c.expected);
  }
}

TEST(LineSegment, IntersectIsNotSymmetric) {
  // Touching counts when an end point of the first segment lies on the second: (2, 0) lies on the
  // horizontal one. With the arguments swapped, neither (0, 0) nor (4, 0) lies on the vertical
  // one, so the result is false. Callers must mind the order.
  EXPECT_TRUE(intersect_p(seg(2, 0, 2, 3), seg(0, 0, 4, 0)));
  EXPECT_FALSE(intersect_p(seg(0, 0, 4, 0), seg(2, 0, 2, 3)));
  EXPECT_TRUE(intersect_p(seg(0, 0, 4, 4), seg(0, 4, 4, 0)));
}

TEST(LineSegment, IntersectionPoint) {
  auto text = [](const LineSegment& a, const LineSegment& b) {
    auto r = intersection_point(a, b);
    return r ? w(point_to_value(*r)) : std::string("#F");
  };
  EXPECT_EQ(text(seg(0, 0, 2, 2), seg(0, 2, 2, 0)), "#(1. 1.)");
  EXPECT_EQ(text(seg(0, 0, 1, 0), seg(0, 1, 1, 1)), "#F");
  // The segments are treated as infinite lines, so the result (5, 0) may lie outside both.
  // Parallel lines and a zero-length segment have no such point and yield an empty optional.
  EXPECT_EQ(text(seg(0, 0, 1, 0), seg(5, 1, 5, 2)), "#(5. 0.)");
  EXPECT_EQ(text(seg(0, 0, 0, 0), seg(5, 1, 5, 2)), "#F");
  EXPECT_EQ(w(intersection_point(rd("#(LINE-SEGMENT #(0 0) #(2 2))"), rd("#(LINE-SEGMENT #(0 2) #(2 0))"))),
            "#(1. 1.)");
}

TEST(LineSegment, RecordConvention) {
  Value l = make_line_segment(rd("#(1 2)"), rd("#(3 4)"));
  EXPECT_EQ(w(l), "#(LINE-SEGMENT #(1 2) #(3 4))");
  EXPECT_TRUE(line_segment_p(l));
  EXPECT_FALSE(line_segment_p(rd("#(LINE-SEGMENT #(1 2))")));
  EXPECT_EQ(w(p(l)), "#(1 2)");
  EXPECT_EQ(w(q(l)), "#(3 4)");
}

class LineSegmentFile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array, and dir_ can
    // be set only after the call.
    char dir_template[] = "/tmp/geomtestXXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const std::string& name) { return dir_ + "/" + name; }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a test reads it.
  void put(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }
  std::string get(const std::string& name) {
    std::ifstream in(path(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(LineSegmentFile, ReadsGroupsOfFourAndDropsARemainder) {
  // Nine numbers make two segments and the ninth is dropped. Line breaks do not matter and the
  // comment is skipped. The name without an extension finds nine.lines, and the full name works
  // too.
  put("nine.lines", "1 2 3\n4 ; comment\n5 6 7 8 9\n");
  EXPECT_EQ(w(read_line_segments_from_file_values(path("nine"))),
            "(#(LINE-SEGMENT #(1 2) #(3 4)) #(LINE-SEGMENT #(5 6) #(7 8)))");
  auto typed = read_line_segments_from_file(path("nine.lines"));
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[1], seg(5, 6, 7, 8));
  put("empty.lines", "");
  EXPECT_EQ(w(read_line_segments_from_file_values(path("empty"))), "()");
  // Values are taken as read.
  put("odd.lines", "a \"b\" 1. 2");
  // The generic reader does no number check: a symbol, folded to upper case, and a string both
  // pass. The typed reader stops on such input.
  EXPECT_EQ(w(read_line_segments_from_file_values(path("odd"))), "(#(LINE-SEGMENT #(A \"b\") #(1. 2)))");
}

TEST(LineSegmentStream, ReadsFromAnyStream) {
  StringIStream in("0 0 1 1\n2 2 3");
  // Seven numbers give one segment; the three left over are discarded.
  EXPECT_EQ(w(read_line_segments_values(in)), "(#(LINE-SEGMENT #(0 0) #(1 1)))");
  StringIStream typed("0.5 0 1 1");
  EXPECT_EQ(read_line_segments(typed).size(), 1u);
}

TEST_F(LineSegmentFile, WritesOneLineEachAndReadsBack) {
  std::vector<LineSegment> segments{seg(1, 2, 3.5, 4), LineSegment(Point(Num(0.5), Num(0)), Point(Num(3.0), Num(4.0)))};
  write_line_segments_to_file(segments, path("out"));
  // Exactness survives the round trip: Num(3.0) is written as 3. and read back as 3., while the
  // flagged whole numbers have no point.
  EXPECT_EQ(get("out.lines"), "1 2 3.5 4\n0.5 0 3. 4.\n");
  auto back = read_line_segments_from_file(path("out"));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(w(line_segment_to_value(back[1])), "#(LINE-SEGMENT #(0.5 0) #(3. 4.))");
  // A name that already has an extension is used unchanged.
  write_line_segments_to_file(rd("(#(LINE-SEGMENT #(1 2) #(3 4)))"), path("v.txt"));
  EXPECT_EQ(get("v.txt"), "1 2 3 4\n");
}

TEST_F(LineSegmentFile, MissingFileStopsWithTheFileError) {
  as_program();
  // The message names absent.lines, so the default extension is added before the file is looked
  // up.
  EXPECT_EXIT(read_line_segments_from_file(path("absent")), testing::ExitedWithCode(1),
              leading_text("***** FILENAME->FILE No such file or directory: \"" + path("absent.lines") + "\"\n"));
  put("word.lines", "1 2 x 4");
  EXPECT_EXIT(read_line_segments_from_file(path("word")), testing::ExitedWithCode(1),
              leading_text("***** NUMBER Argument is not a NUMBER: X\n"));
  put("bad.lines", "1 2 (3");
  EXPECT_EXIT(read_line_segments_from_file(path("bad")), testing::ExitedWithCode(1), "Unexpected end-of-file");
}

TEST(LineSegmentDeathTest, Errors) {
  as_program();
  // A zero-length segment has no direction; dividing by its exact length 0 ends the program with
  // status 1. A value that is not a segment record ends it with status 255.
  EXPECT_EXIT(tangent(seg(1, 1, 1, 1)), testing::ExitedWithCode(1), leading_text("***** / Divisor is equal to 0: 0\n"));
  EXPECT_EXIT(normal_2d(rd("#(LINE-SEGMENT #(1 1) #(1 1))")), testing::ExitedWithCode(1),
              leading_text("***** / Divisor is equal to 0: 0\n"));
  EXPECT_EXIT(tangent(rd("#(1 2)")), testing::ExitedWithCode(255), exact_text("geomtest: LINE-SEGMENT-P error\n"));
  EXPECT_EXIT(cross_p(rd("#(FOO 1 2)"), rd("#(FOO 1 2)")), testing::ExitedWithCode(255),
              exact_text("geomtest: LINE-SEGMENT-P error\n"));
}

}  // namespace
}  // namespace geomtest
