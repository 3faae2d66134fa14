/*
 * Checks the joining of nearly collinear line segments, first for single pairs, then for whole
 * lists. A pair either gives one segment with rounded end points or #F, depending on the gap, the
 * angle, the offset and on both lengths being nonzero. The list operation joins pieces as far as
 * it can and also drops short ones. Most cases are tables of integer coordinates turned into
 * records by segments(), with results compared as printed text.
 */
#include "regions/merge_lines.h"

#include <gtest/gtest.h>

#include "core/globals.h"
#include "regions/test/grids.h"

namespace {

using namespace regions_test;

// "(x1 y1 x2 y2)" segments as a list of records.
Value segments(std::initializer_list<std::array<int, 4>> s) {
  // Written as text and parsed by the reader, so the records have the same form as the library's
  // input.
  std::string text = "(";
  for (const auto& e : s)
    text += "#(LINE-SEGMENT #(" + std::to_string(e[0]) + " " + std::to_string(e[1]) + ") #(" + std::to_string(e[2]) +
            " " + std::to_string(e[3]) + ")) ";
  return rd(text + ")");
}

TEST(MergeTwoLineSegments, Cases) {
  // The merged line lies at the mean position weighted by length: 100 at y = 0 and 20 at y = -5
  // give -100 / 120 = -0.83, rounded to -1. In the angle rows, rises of 2 and 4 over 20 turn the
  // second segment by 5.7 and 11.3 degrees; against the direction midway between the two segments
  // that is 2.9 and 5.7, and only the first merges.
  struct Case {
    std::array<int, 4> a, b;
    const char* merged;  // nullptr: no merge
  } cases[] = {
      {{0, 0, 40, 0}, {50, 1, 90, 1}, "(0 1 90 1)"},      // the merged line at y = 0.5 rounds up
      {{0, 0, 40, 0}, {20, 0, 60, 0}, "(0 0 60 0)"},      // overlapping
      {{0, 0, 40, 0}, {60, 0, 100, 0}, "(0 0 100 0)"},    // a gap of exactly half the shorter
      {{0, 0, 40, 0}, {61, 0, 101, 0}, nullptr},          // 0.525 of it
      {{0, 0, 20, 0}, {20, 0, 40, 2}, "(0 0 40 2)"},
      {{0, 0, 20, 0}, {20, 0, 40, 4}, nullptr},           // 5.7 degrees off, over the allowance
      {{0, 0, 100, 0}, {40, -5, 60, -5}, "(0 -1 100 -1)"},
      {{0, 0, 100, 0}, {40, 5, 60, 5}, nullptr},          // signed offset 4.17 > 2
      {{0, 40, 0, 0}, {0, 50, 0, 90}, "(0 0 0 90)"},      // vertical, opposite ways
      {{0, 0, 1, 40}, {0, 50, -1, 90}, nullptr},          // leaning to opposite sides
      {{5, 5, 5, 5}, {0, 5, 40, 5}, nullptr},             // zero length never merges
      {{0, 5, 40, 5}, {7, 5, 7, 5}, nullptr},
  };
  for (const Case& c : cases) {
    // A list of two, taken apart again with car and cdr; printed whole, it also labels a failure.
    Value pair = segments({c.a, c.b});
    Value m = marlib::merge_two_line_segments(caldrakit::car(pair), caldrakit::car(caldrakit::cdr(pair)));
    if (!c.merged) {
      EXPECT_EQ(w(m), "#F") << w(pair);
      continue;
    }
    // The expected text holds four plain numbers. They are read back and passed through
    // segments(), so both sides are printed from the same kind of record.
    std::array<int, 4> e{};
    std::sscanf(c.merged, "(%d %d %d %d)", &e[0], &e[1], &e[2], &e[3]);
    EXPECT_EQ(w(m), w(caldrakit::car(segments({e})))) << w(pair);
  }
}

// Here two vertical segments running opposite ways do not merge, although merge_two_line_segments
// joins the same pair into (0 0 0 90). Running the same way, they do.
TEST(MergeTwoLineSegments, OlderVariantKeepsVerticalDirections) {
  Value pair = segments({{0, 40, 0, 0}, {0, 50, 0, 90}});
  EXPECT_EQ(w(marlib::old_merge_two_line_segments(caldrakit::car(pair), caldrakit::car(caldrakit::cdr(pair)))), "#F");
  Value same_way = segments({{0, 0, 0, 40}, {0, 50, 0, 90}});
  EXPECT_EQ(w(marlib::old_merge_two_line_segments(caldrakit::car(same_way), caldrakit::car(caldrakit::cdr(same_way)))),
            "#(LINE-SEGMENT #(0 0) #(0 90))");
  // As in the newer function, a zero-length segment gives #F.
  Value zero = segments({{3, 3, 3, 3}, {0, 3, 40, 3}});
  EXPECT_EQ(w(marlib::old_merge_two_line_segments(caldrakit::car(zero), caldrakit::car(caldrakit::cdr(zero)))), "#F");
}

// The first row needs repeated merging: 0..40 and 50..90 become 0..90, which then takes in
// 100..140. In the second row the pieces of two lines alternate, so partners need not be
// neighbours in the list. The single segment of length 19 disappears because the filter asks for
// at least 20.
TEST(MergeLineSegments, Lists) {
  struct Case {
    Value in;
    Value out;
  } cases[] = {
      {segments({{0, 0, 40, 0}, {50, 0, 90, 0}, {100, 0, 140, 0}}), segments({{0, 0, 140, 0}})},
      {segments({{0, 0, 40, 0}, {0, 100, 40, 100}, {50, 0, 90, 0}, {50, 100, 90, 100}}),
       segments({{0, 0, 90, 0}, {0, 100, 90, 100}})},
      {segments({{0, 0, 100, 0}, {40, -5, 60, -5}}), segments({{0, -1, 100, -1}})},
      {segments({{0, 0, 100, 0}, {40, 5, 60, 5}}), segments({{0, 0, 100, 0}, {40, 5, 60, 5}})},
      {segments({{0, 0, 40, 0}, {61, 0, 101, 0}}), segments({{0, 0, 40, 0}, {61, 0, 101, 0}})},
      {segments({{0, 0, 40, 0}, {50, 1, 90, 1}}), segments({{0, 1, 90, 1}})},
      {rd("()"), rd("()")},
      {segments({{0, 0, 19, 0}}), rd("()")},
      // Zero-length pieces are dropped, not divided by.
      {segments({{0, 0, 40, 0}, {45, 0, 45, 0}, {50, 0, 90, 0}}), segments({{0, 0, 90, 0}})},
  };
  for (const Case& c : cases) {
    // Printed before the call so that the last check can show that the input list was not changed
    // by merging.
    std::string before = w(c.in);
    EXPECT_EQ(w(marlib::merge_line_segments(c.in)), w(c.out)) << before;
    EXPECT_EQ(w(c.in), before);
  }
  // Lengths at the filter's bound: 20 stays.
  EXPECT_EQ(w(marlib::filter_line_segments(segments({{0, 0, 12, 16}, {0, 0, 12, 15}}))), w(segments({{0, 0, 12, 16}})));
}

TEST(MergeLines, Angles) {
  // Angles are folded by π into the range above -π/2 up to and including π/2, since a line has no
  // direction. 3.0 becomes about -0.14, -π/2 becomes π/2, and -1.0 is already inside.
  EXPECT_DOUBLE_EQ(marlib::acute(3.0), 3.0 - caldrakit::pi);
  EXPECT_DOUBLE_EQ(marlib::acute(-caldrakit::pi / 2), caldrakit::pi / 2);
  EXPECT_DOUBLE_EQ(marlib::acute(caldrakit::pi / 2), caldrakit::pi / 2);
  EXPECT_DOUBLE_EQ(marlib::acute(-1.0), -1.0);
  EXPECT_NEAR(caldrakit::number_value(marlib::vectors_angle(rd("#(1 0)"), rd("#(0 1)"))), caldrakit::pi / 2, 1e-15);
  // The second segment points to the lower left, at -3π/4; as an undirected line that is π/4 from
  // the first.
  EXPECT_NEAR(caldrakit::number_value(marlib::line_segments_angle(caldrakit::car(segments({{0, 0, 1, 0}})),
                                                       caldrakit::car(segments({{0, 0, -1, -1}})))),
              caldrakit::pi / 4, 1e-15);
  EXPECT_EQ(w(marlib::line_segment_centroid(caldrakit::car(segments({{0, 0, 3, 4}})))), "#(1.5 2)");
  // End minus start: (3 - 1, 7 - 2) = (2, 5).
  EXPECT_EQ(w(marlib::line_segment_to_vector(caldrakit::car(segments({{1, 2, 3, 7}})))), "#(2 5)");
  // A zero vector has no angle, and the call stops at the division by its length.
  EXPECT_EXIT(marlib::vectors_angle(rd("#(0 0)"), rd("#(1 0)")), testing::ExitedWithCode(1), "Divisor is equal to 0");
}

}  // namespace
