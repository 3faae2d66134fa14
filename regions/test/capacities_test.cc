/*
 * Checks edge weights, the capacity matrices built from images, the search and sort helpers, and
 * the generated test images against values worked out by hand. Operations on Value are mostly
 * compared through their printed text, with rd building the inputs and w printing the results.
 * Calls that must fail run under EXPECT_EXIT, in a child process, so the test program survives
 * them; panics are expected to exit with 255 and run-time errors with 1.
 */
#include "regions/capacities.h"

#include <gtest/gtest.h>

#include "regions/test/grids.h"

namespace {

using namespace regions_test;
using caldrakit::Num;
using marlib::Metric;

// Takes two whole colours and reorders them, because edge_weight wants its arguments channel by
// channel: r1, r2, g1, g2, b1, b2. The empty default for sorted serves the calls that do not use
// metric E.
std::int64_t weight(std::int64_t r1, std::int64_t g1, std::int64_t b1, std::int64_t r2, std::int64_t g2,
                    std::int64_t b2, Metric m, Num e, const std::vector<std::int64_t>& sorted = {}) {
  return marlib::edge_weight(r1, r2, g1, g2, b1, b2, sorted, m, e);
}

TEST(EdgeWeight, MetricsOnEqualAndOpposedColours) {
  // equal is the weight between two identical colours, red_green the one between pure red and pure
  // green, whose squared distance is 255² + 255² = 130050. For metric B that leaves 3·255² −
  // 130050 = 65025. For A it is √195075 − √130050 = 81.05; at exponent 2 the floor comes after the
  // power, giving 6568 and not 81² = 6561.
  struct Case {
    Metric m;
    Num e;
    std::int64_t equal, red_green;
  } cases[] = {
      {Metric::A, Num(1), 441, 81},
      {Metric::A, Num(2), 195074, 6568},  // floor(441.67..^2), floor(81.05..^2)
      {Metric::B, Num(1), 195075, 65025},
      {Metric::B, Num(2), 195075LL * 195075LL, 65025LL * 65025LL},
      {Metric::C, Num(1), 0, 130050},
      {Metric::C, Num(0), 1, 1},
      {Metric::C, Num(0.5), 0, 360},  // floor(√130050) in floating point
      {Metric::D, Num(1), 101, 1},
      {Metric::D, Num(2), 10201, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(weight(10, 20, 30, 10, 20, 30, c.m, c.e), c.equal) << int(c.m) << " " << c.e.v;
    EXPECT_EQ(weight(255, 0, 0, 0, 255, 0, c.m, c.e), c.red_green) << int(c.m) << " " << c.e.v;
  }
}

// 130050^4 is about 2.9·10^20, above the 64-bit limit of about 9.2·10^18, while 130050^3, about
// 2.2·10^15, fits and must come out exact.
TEST(EdgeWeight, PowersBeyondSixtyFourBitsPanic) {
  EXPECT_EXIT(weight(255, 0, 0, 0, 255, 0, Metric::C, Num(4)), testing::ExitedWithCode(255),
              ": EDGE-WEIGHT: capacity 130050\\^4 is out of the integer range\n$");
  EXPECT_EXIT(weight(0, 0, 0, 0, 0, 0, Metric::B, Num(4)), testing::ExitedWithCode(255),
              ": EDGE-WEIGHT: capacity .* is out of the integer range\n$");
  EXPECT_EQ(weight(255, 0, 0, 0, 255, 0, Metric::C, Num(3)), 130050LL * 130050LL * 130050LL);
}

TEST(EdgeWeight, MetricEIsTheRankAmongThePairs) {
  // Sorted squared distances 0 0 5 5 9: a pair at 5 has one pair above it.
  std::vector<std::int64_t> sorted{0, 0, 5, 5, 9};
  // The weight is one more than the number of larger entries, here 1 + 1 = 2. The exponent 7 must
  // leave the rank alone.
  EXPECT_EQ(weight(0, 0, 0, 1, 2, 0, Metric::E, Num(7), sorted), 2);   // d² = 5
  EXPECT_EQ(weight(0, 0, 0, 3, 0, 0, Metric::E, Num(7), sorted), 1);   // d² = 9
  EXPECT_EQ(weight(0, 0, 0, 0, 0, 0, Metric::E, Num(7), sorted), 4);   // d² = 0: three above
  // An image whose pairs all differ alike gives 1 everywhere.
  Value img = rd("#(PPM #T 255 #(#(0 9 0) #(9 0 9)) #(#(0 0 0) #(0 0 0)) #(#(0 0 0) #(0 0 0)))");
  // Every neighbouring pair differs by 9 in red only, so all squared distances are 81 and none
  // ranks above another.
  EXPECT_EQ(w(marlib::c_right(img, rd("E"), Value(1))), "#(#(1 1) #(1 1))");
  EXPECT_EQ(w(marlib::c_down(img, rd("E"), Value(1))), "#(#(1 1 1))");
  // F names no metric, which must end in a panic.
  EXPECT_EXIT(marlib::c_right(img, rd("F"), Value(1)), testing::ExitedWithCode(255), ": This shouldn't happen\n$");
}

TEST(EdgeWeight, ValueOperation) {
  EXPECT_EQ(w(marlib::edge_weight(Value(255), Value(0), Value(0), Value(255), Value(0), Value(0), rd("#(0)"), rd("A"),
                                  Value(1))),
            "81");
  // Metric E has to look into the sorted vector, so an empty one fails at index 0.
  EXPECT_EXIT(marlib::edge_weight(Value(1), Value(0), Value(0), Value(0), Value(0), Value(0), rd("#()"), rd("E"),
                                  Value(1)),
              testing::ExitedWithCode(1), "Index is not in bounds: 0");
}

TEST(BinarySearchPositionv, NeverComparesElementZero) {
  // The expected position is that of the last element not above x. It is also 0 when x lies below
  // every element, as for 0 in 1 3 5 7 or 4 in 9, so a result of 0 does not show that element 0 is
  // small enough.
  struct Case {
    std::int64_t x;
    std::vector<std::int64_t> v;
    std::int64_t p;
  } cases[] = {{5, {1, 3, 5, 7}, 2}, {0, {1, 3, 5, 7}, 0}, {100, {1, 3, 5, 7}, 3}, {4, {9}, 0},
               {7, {1, 3, 5, 7, 9, 11, 13, 15, 17}, 3}, {17, {1, 3, 5, 7, 9, 11, 13, 15, 17}, 8}};
  for (const Case& c : cases) EXPECT_EQ(marlib::binary_search_positionv(c.x, c.v), c.p) << c.x;
  EXPECT_EQ(w(marlib::binary_search_positionv(Value(5), rd("#(1 3 5 7)"))), "2");
  EXPECT_EXIT(marlib::binary_search_positionv(Value(5), rd("(1 3)")), testing::ExitedWithCode(1),
              "Argument is not a VECTOR: \\(1 3\\)");
  // The result is a floating-point number even for an exact power of two.
  EXPECT_EQ(w(marlib::lg(Value(8))), "3.");
}

TEST(Capacities, ShapesOfATwoByTwoImage) {
  Value img = rd("#(PPM #T 255 #(#(0 3) #(0 0)) #(#(0 4) #(0 0)) #(#(0 0) #(1 0)))");
  // The top pair differs by 3 in red and 4 in green, 9 + 16 = 25; the bottom pair by 1 in blue.
  EXPECT_EQ(w(marlib::c_right(img, rd("C"), Value(1))), "#(#(25) #(1))");
  EXPECT_EQ(w(marlib::c_down(img, rd("C"), Value(1))), "#(#(1 25))");
  EXPECT_EQ(w(marlib::sorted_edge_weights(img)), "#(1 1 25 25)");
  // The fake capacities only tell equal from unequal: 1 where two neighbours differ, 128 where
  // they match.
  EXPECT_EQ(w(marlib::c_right_fake(img)), "#(#(1) #(1))");
  EXPECT_EQ(w(marlib::c_down_fake(rd("#(PPM #T 255 #(#(7 7) #(7 8)) #(#(0 0) #(0 0)) #(#(0 0) #(0 0)))"))),
            "#(#(128 1))");
}

TEST(Capacities, TestImages) {
  EXPECT_EQ(w(marlib::n_by_n_ppm(Value(3))),
            "#(PPM #T 255 #(#(255 255 255) #(255 255 255) #(255 255 255)) #(#(0 0 0) #(0 0 0) #(0 0 0)) "
            "#(#(0 0 0) #(0 0 0) #(0 0 0)))");
  caldrakit::Ppm img = marlib::n_by_n_ppm(8);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      // At size 8 the green square covers rows and columns 2 to 5; at size 3, above, the image is
      // all red.
      bool green = i >= 2 && i <= 5 && j >= 2 && j <= 5;
      EXPECT_EQ(img.red.integer(i, j), green ? 0 : 255);
      EXPECT_EQ(img.green.integer(i, j), green ? 255 : 0);
    }
  marlib::IntMatrix right = marlib::c_right_fake(img);
  EXPECT_EQ(right.rows, 8);
  EXPECT_EQ(right.cols, 7);
  EXPECT_EQ(right.at(2, 1), 1);    // red | green
  EXPECT_EQ(right.at(2, 2), 128);  // green | green
}

TEST(MurtSort, StableMergeSortOnListsAndVectors) {
  // Compares keys only, so the tags reveal whether pairs with equal keys were swapped.
  Value less = caldrakit::make_procedure("<", 2, [](std::span<const Value> a) {
    return Value::boolean(caldrakit::num_lt(caldrakit::car(a[0]), caldrakit::car(a[1])));
  });
  // Pairs (key . tag): equal keys keep their order.
  Value list = rd("((2 . A) (1 . B) (2 . C) (1 . D) (0 . E))");
  EXPECT_EQ(w(marlib::murt_sort(list, less)), "((0 . E) (1 . B) (1 . D) (2 . A) (2 . C))");
  // murt_sort must leave its argument untouched, unlike murt_sort_ below, which sorts the vector
  // in place.
  EXPECT_EQ(w(list), "((2 . A) (1 . B) (2 . C) (1 . D) (0 . E))");
  Value vec = rd("#((2 . a) (1 . b) (2 . c))");
  Value sorted = marlib::murt_sort_(vec, less);
  EXPECT_TRUE(sorted == vec);
  EXPECT_EQ(w(vec), "#((1 . B) (2 . A) (2 . C))");
  Value relinked = marlib::murt_sort_(list, less);
  // Read the returned list and not the old variable: the smallest pair, (0 . E), stood last and is
  // now the head.
  EXPECT_EQ(w(relinked), "((0 . E) (1 . B) (1 . D) (2 . A) (2 . C))");
  Value other = rd("((5 . z))");
  EXPECT_TRUE(marlib::murt_merge(rd("()"), other, less) == other);
  // On equal keys the pair from the first list goes first, A before C, which keeps the sort
  // stable.
  EXPECT_EQ(w(marlib::murt_merge(rd("((1 . a) (3 . b))"), rd("((1 . c) (2 . d))"), less)),
            "((1 . A) (1 . C) (2 . D) (3 . B))");
  EXPECT_EQ(w(marlib::murt_merge_(rd("((1 . a) (3 . b))"), rd("((1 . c) (2 . d))"), less)),
            "((1 . A) (1 . C) (2 . D) (3 . B))");
}

}  // namespace
