/*
 * Checks the grouping of segments by the total cost of the groups' convex hulls. Since the best
 * grouping of random input is not known, the tests verify a property instead: the result is a
 * partition, and moving one hull segment to another group does not lower the total. The cost is
 * recomputed here with the library's own hull and cost functions. These depend on the globals
 * hull_metric and hull_level, so a test that changes one sets it back.
 */
#include "regions/hull_groups.h"

#include <gtest/gtest.h>

#include <random>

#include "geometry/line_segment.h"
#include "regions/test/grids.h"

namespace {

using namespace regions_test;

// Every second segment is shifted by 200 in x, which gives two columns, x starting in 0..60 and in
// 200..260. The far end lies within 8 of the start on each axis, and may coincide with it.
Value random_segments(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> c(0, 60), d(-8, 8);
  std::string text = "(";
  for (int k = 0; k < n; ++k) {
    int x = c(rng) + (k % 2) * 200, y = c(rng);
    text += "#(LINE-SEGMENT #(" + std::to_string(x) + " " + std::to_string(y) + ") #(" + std::to_string(x + d(rng)) +
            " " + std::to_string(y + d(rng)) + ")) ";
  }
  return rd(text + ")");
}

Value cost_of_hull(const std::vector<Value>& group) {
  return marlib::polygon_cost(marlib::convex_hull_of_line_segments(caldrakit::list_from(group)));
}

// One end on a hull vertex is enough for the segment to count as a hull segment.
bool on_hull(const Value& s, const std::vector<Value>& group) {
  Value hull = marlib::convex_hull_of_line_segments(caldrakit::list_from(group));
  for (const Value& v : caldrakit::list_to_vector(hull))
    if (v == caldrakit::p(s) || v == caldrakit::q(s)) return true;
  return false;
}

// The result partitions the segments (by identity) and no single hull
// segment can move to another group with a strict decrease of the total.
void expect_local_optimum(const Value& segments, const Value& result, std::size_t k) {
  // The ASSERT below leaves only this function when it fails, not the calling test.
  std::vector<std::vector<Value>> groups;
  for (const Value& g : caldrakit::list_to_vector(result)) groups.push_back(caldrakit::list_to_vector(g));
  ASSERT_EQ(groups.size(), k);
  std::size_t count = 0;
  for (const auto& g : groups) count += g.size();
  EXPECT_EQ(count, caldrakit::length(segments));
  // The equal totals alone would let a duplicate hide a loss; finding each segment exactly once
  // excludes that.
  for (const Value& s : caldrakit::list_to_vector(segments)) {
    int found = 0;
    for (const auto& g : groups)
      for (const Value& x : g) found += x == s;
    EXPECT_EQ(found, 1);
  }
  for (std::size_t a = 0; a < groups.size(); ++a)
    for (const Value& s : groups[a]) {
      // Taking out a segment with no end on a hull vertex leaves the hull as it was, so the gain
      // would be zero and no move could pay.
      if (!on_hull(s, groups[a])) continue;
      // Empty when s is alone in its group, so the cost of an empty hull is needed here as well.
      std::vector<Value> rest;
      for (const Value& x : groups[a])
        if (!(x == s)) rest.push_back(x);
      // What group a saves by losing s. It does not depend on the target group, so it is computed
      // once per segment.
      double gain = caldrakit::number_value(cost_of_hull(groups[a])) - caldrakit::number_value(cost_of_hull(rest));
      for (std::size_t b = 0; b < groups.size(); ++b) {
        if (b == a) continue;
        std::vector<Value> grown{s};
        grown.insert(grown.end(), groups[b].begin(), groups[b].end());
        double more = caldrakit::number_value(cost_of_hull(grown)) - caldrakit::number_value(cost_of_hull(groups[b]));
        // Only a strict decrease fails: with a gain of 30, a rise of 29 elsewhere is an error and
        // a rise of 30 is a tie that may stay.
        EXPECT_FALSE(more < gain) << "segment " << w(s) << " could still move";
      }
    }
}

TEST(HullGroup, LocalOptimaOverRandomStarts) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 6; ++trial) {
    Value segments = random_segments(rng, 10);
    // With k = 1 there is no other group to move to, so only the partition is checked.
    for (std::int64_t k : {1, 2, 3}) expect_local_optimum(segments, marlib::hull_group(k, segments), std::size_t(k));
  }
  Value segments = random_segments(rng, 4);
  // As many groups as segments.
  expect_local_optimum(segments, marlib::hull_group(4, segments), 4);
}

TEST(HullGroup, HigherLevelsStillPartition) {
  std::mt19937 rng(11);
  Value segments = random_segments(rng, 9);
  for (int level : {1, 2}) {
    marlib::hull_level = level;
    Value result = marlib::hull_group(3, segments);
    // Set back before the checks, so that the global does not stay raised for later tests.
    marlib::hull_level = 0;
    expect_local_optimum(segments, result, 3);
  }
}

TEST(HullGroup, CostsAndEdges) {
  Value one = rd("(#(LINE-SEGMENT #(0 0) #(3 4)))");
  EXPECT_EQ(w(cost_of_hull(caldrakit::list_to_vector(one))), "0");
  marlib::hull_metric = rd("PERIMETER");
  // The hull of one segment is walked there and back: 2 × 5 = 10, while its area is 0.
  EXPECT_EQ(w(cost_of_hull(caldrakit::list_to_vector(one))), "10");
  EXPECT_EQ(w(marlib::cost_of_partition(rd("((#(LINE-SEGMENT #(0 0) #(3 4))) ())"))), "10");
  marlib::hull_metric = rd("VOLUME");
  EXPECT_EXIT(cost_of_hull(caldrakit::list_to_vector(one)), testing::ExitedWithCode(255), ": This shouldn't happen\n$");
  marlib::hull_metric = rd("AREA");
  // Each point is joined to the one before it and the first to the last, which closes the polygon;
  // a single point gives no segment.
  EXPECT_EQ(w(marlib::points_to_line_segments(rd("(#(0 0) #(1 0) #(1 1))"))),
            "(#(LINE-SEGMENT #(0 0) #(1 1)) #(LINE-SEGMENT #(1 0) #(0 0)) #(LINE-SEGMENT #(1 1) #(1 0)))");
  EXPECT_EQ(w(marlib::points_to_line_segments(rd("(#(0 0))"))), "()");
}

}  // namespace
