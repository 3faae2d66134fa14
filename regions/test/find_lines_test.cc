#include "regions/find_lines.h"

#include <gtest/gtest.h>

#include "regions/test/grids.h"

namespace {

using namespace regions_test;
using caldrakit::Num;

// A P2-like grey image of `w` × `h`, 255 at the listed (x, y) pixels.
Value edge_map(int w, int h, std::initializer_list<std::pair<int, int>> on) {
  std::vector<std::vector<int>> g(std::size_t(h), std::vector<int>(std::size_t(w), 0));
  for (auto [x, y] : on) g[std::size_t(y)][std::size_t(x)] = 255;
  std::string text = "#(PGM #F 255 #(";
  for (const auto& row : g) {
    text += "#(";
    for (int v : row) text += std::to_string(v) + " ";
    text += ") ";
  }
  return rd(text + "))");
}

// Edge pixels along row y from column `from` to `to`.
Value row_run(int w, int h, int y, int from, int to) {
  std::vector<std::pair<int, int>> on;
  for (int x = from; x <= to; ++x) on.emplace_back(x, y);
  std::vector<std::vector<int>> g(std::size_t(h), std::vector<int>(std::size_t(w), 0));
  for (auto [x, yy] : on) g[std::size_t(yy)][std::size_t(x)] = 255;
  std::string text = "#(PGM #F 255 #(";
  for (const auto& row : g) {
    text += "#(";
    for (int v : row) text += std::to_string(v) + " ";
    text += ") ";
  }
  return rd(text + "))");
}

TEST(FindLines, RowOfEdgePixelsGivesOneSegment) {
  EXPECT_EQ(w(marlib::line_segments(row_run(30, 10, 5, 2, 21))), "(#(LINE-SEGMENT #(2 5) #(21 5)))");
  // Length² 100 < 144: dropped.
  EXPECT_EQ(w(marlib::line_segments(row_run(30, 10, 5, 2, 12))), "()");
  EXPECT_EQ(w(marlib::line_segments(edge_map(5, 5, {}))), "()");
  EXPECT_EQ(w(marlib::line_segments(edge_map(5, 5, {{2, 2}}))), "()");
  // The default scan makes the row one chain whose head is its leftmost pixel.
  EXPECT_EQ(w(marlib::pgm_chains(row_run(6, 2, 1, 1, 3))), "((#(1 1) #(2 1) #(3 1)))");
}

TEST(FindLines, ScanDirections) {
  Value img = edge_map(3, 3, {{0, 0}, {1, 0}, {0, 1}});
  // Default scan: (1 0) starts a chain that (0 0) takes over from its x-neighbour.
  EXPECT_EQ(w(marlib::pgm_chains(img)), "((#(0 1)) (#(0 0) #(1 0)))");
  // DOWN: (1 0) finds its x-neighbour's cell empty, the chain having moved on.
  EXPECT_EQ(w(marlib::pgm_chains(img, rd("DOWN"))), "((#(1 0)) (#(0 1) #(0 0)))");
  EXPECT_EQ(w(marlib::pgm_chains(img, rd("TOP"))), "((#(1 0)) (#(0 1) #(0 0)))");
  EXPECT_EQ(w(marlib::pgm_chains(img, rd("SIDEWAYS"))), "()");
  EXPECT_EXIT(marlib::pgm_chains(img, rd("CHARM")), testing::ExitedWithCode(255), ": This program is not for you\n$");
  // A diagonal run: one chain per pixel, joined by connected-chains.
  Value diagonal = edge_map(4, 4, {{0, 0}, {1, 1}, {2, 2}});
  EXPECT_EQ(w(marlib::pgm_chains(diagonal)), "((#(2 2)) (#(1 1)) (#(0 0)))");
  EXPECT_EQ(w(marlib::connected_chains(marlib::pgm_chains(diagonal))), "((#(0 0) #(1 1) #(2 2)))");
}

TEST(FindLines, ChainsAndThresholds) {
  // Ends exactly 2 apart are joined, √5 apart not.
  EXPECT_EQ(w(marlib::connected(rd("(#(0 0) #(1 0))"), rd("(#(3 0) #(4 0))"))), "(#(0 0) #(1 0) #(3 0) #(4 0))");
  EXPECT_EQ(w(marlib::connected(rd("(#(0 0) #(1 0))"), rd("(#(3 1) #(4 1))"))), "#F");
  EXPECT_EQ(w(marlib::connected(rd("(#(5 0) #(9 0))"), rd("(#(4 0) #(0 0))"))), "(#(9 0) #(5 0) #(4 0) #(0 0))");
  EXPECT_EXIT(marlib::connected(rd("()"), rd("(#(1 1))")), testing::ExitedWithCode(255),
              ": Null chain detected in function CONNECTED\n$");
  EXPECT_EQ(w(marlib::filter_chain(rd("(#(0 0) #(5 0))"))), "(#(0 0) #(5 0))");
  EXPECT_EQ(w(marlib::filter_chain(rd("(#(0 0) #(3 3) #(6 0) #(9 0))"))), "(#(0 0) #(9 0))");
  EXPECT_EQ(w(marlib::filter_chain(rd("(#(0 0) #(3 4) #(6 0) #(9 0))"))), "(#(0 0) #(3 4) #(9 0))");
  EXPECT_EQ(w(marlib::square_of_distance_from_2d_point_to_line(rd("#(3 4)"), rd("#(0 0)"), rd("#(0 0)"))), "9");
  EXPECT_EQ(w(marlib::square_of_distance_from_2d_point_to_line(rd("#(0 2)"), rd("#(0 0)"), rd("#(2 2)"))), "2");
  // A segment of exactly 12 survives; end points exactly 2 apart are snapped.
  EXPECT_TRUE(marlib::over_threshold_length_p(rd("#(LINE-SEGMENT #(0 0) #(12 0))")));
  EXPECT_FALSE(marlib::over_threshold_length_p(rd("#(LINE-SEGMENT #(0 0) #(11 0))")));
  EXPECT_EQ(w(marlib::merge_adjacent_endpoints(
                rd("(#(LINE-SEGMENT #(0 0) #(20 0)) #(LINE-SEGMENT #(22 0) #(40 5)))"))),
            "(#(LINE-SEGMENT #(0 0) #(20 0)) #(LINE-SEGMENT #(20 0) #(40 5)))");
  EXPECT_FALSE(marlib::adjacent_p(rd("#(1 1)"), rd("#(1 1)")));
  EXPECT_EXIT(marlib::set_line_threshold(Value(-1)), testing::ExitedWithCode(255),
              ": Line threshold must not be less than zero\n$");
  Num saved = marlib::length_threshold;
  EXPECT_EQ(w(marlib::set_length_threshold(Value(0))), "0");
  EXPECT_EQ(w(marlib::line_segments(row_run(30, 10, 5, 2, 5))), "(#(LINE-SEGMENT #(2 5) #(5 5)))");
  marlib::length_threshold = saved;
}

}  // namespace
