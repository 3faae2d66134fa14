#include "images/pixel_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "core/random.h"
#include "core/reader.h"
#include "core/search.h"
#include "images/test/value_text.h"

namespace {

using namespace caldrakit;
using namespace marlib;
using imagetest::exact_text;
using imagetest::leading_text;
using imagetest::rd;
using imagetest::w;

TEST(Pixel, RecordAndTriples) {
  Value p = make_pixel(3, 4, 210, 66, 11, 10, 20, 30);
  EXPECT_EQ(w(p), "#(PIXEL 3 4 210 66 11 10 20 30)");
  EXPECT_TRUE(pixel_p(p));
  EXPECT_FALSE(pixel_p(rd("#(PIXEL 1 2 3)")));
  EXPECT_TRUE(pixel_p(rd("#(PIXEL 1 2 3 4 5 6 7 8)")));
  EXPECT_EQ(w(pixel_saturation(p)), "66");
  set_pixel_blue(p, Value(31));
  EXPECT_EQ(w(pixel_blue(p)), "31");

  Value hsv = rd("#(30 100 50)");
  EXPECT_EQ(w(hsv_hue(hsv)), "30");
  EXPECT_EQ(w(hsv_saturation(hsv)), "100");
  EXPECT_EQ(w(hsv_value(hsv)), "50");
  Value rgb = rd("#(1 2 3)");
  EXPECT_EQ(w(rgb_red(rgb)), "1");
  EXPECT_EQ(w(rgb_green(rgb)), "2");
  EXPECT_EQ(w(rgb_blue(rgb)), "3");
}

TEST(PixelDeathTest, AccessorsNameThemselves) {
  imagetest::as_program();
  Value not_pixel = rd("#(1 2)");
  EXPECT_EXIT(pixel_hue(not_pixel), testing::ExitedWithCode(255), exact_text("imagetest: PIXEL-HUE error\n"));
  EXPECT_EXIT(set_pixel_red(not_pixel, Value(1)), testing::ExitedWithCode(255),
              exact_text("imagetest: SET-PIXEL-RED! error\n"));
  EXPECT_EXIT(local_set_pixel_y(not_pixel, Value(1)), testing::ExitedWithCode(255),
              exact_text("imagetest: LOCAL-SET-PIXEL-Y! error\n"));
  EXPECT_EXIT(rgb_blue(rd("#(1 2)")), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-REF Index is not in bounds: 2\n"));
}

TEST(PixelStats, MeanAndCovariance) {
  struct Case {
    const char* points;
    const char* mean;
    const char* covariance;
  } cases[] = {
      // One point keeps its exactness: the reciprocal of 1 is the exact 1.
      {"#(#(1 2))", "#(1 2)", "#(#(0 0) #(0 0))"},
      {"#(#(0 0) #(1 1) #(2 2))", "#(1. 1.)", nullptr},
      // Divided by n, not n - 1.
      {"#(#(0 0) #(2 0))", "#(1. 0.)", "#(#(1. 0.) #(0. 0.))"},
      {"#(#(0 0) #(2 2) #(4 0) #(2 -2))", "#(2. 0.)", "#(#(2. 0.) #(0. 2.))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w(mean(rd(c.points))), c.mean) << c.points;
    if (c.covariance) {
      EXPECT_EQ(w(covariance(rd(c.points))), c.covariance) << c.points;
    }
  }
  // sum × (1/3), not sum / 3: the last bit differs.
  EXPECT_EQ(flonum_value(vector_ref(mean(rd("#(#(0.1) #(0.2) #(0.4))")), 0)), (0.1 + 0.2 + 0.4) * (1.0 / 3));
}

TEST(PixelStatsDeathTest, MeanOfNothing) {
  imagetest::as_program();
  EXPECT_EXIT(mean(kNil), testing::ExitedWithCode(255), exact_text("imagetest: This shouldn't happen\n"));
  EXPECT_EXIT(covariance(kNil), testing::ExitedWithCode(255), exact_text("imagetest: This shouldn't happen\n"));
  EXPECT_EXIT(mean(rd("#()")), testing::ExitedWithCode(1), leading_text("***** / Divisor is equal to 0: 0\n"));
  EXPECT_EXIT(mean(Value(3)), testing::ExitedWithCode(1),
              leading_text("***** VECTOR-LENGTH Argument is not a VECTOR: 3\n"));
  EXPECT_EXIT(mode(kNil), testing::ExitedWithCode(1), leading_text("***** CAR Argument not a PAIR: ()\n"));
}

TEST(PixelStats, ExtremesKeepTheirTieRules) {
  std::vector<Value> f = {Value(0), Value(5), Value(0)};
  auto at = [&](std::int64_t i) { return f[static_cast<std::size_t>(i)]; };
  EXPECT_EQ(argmin_n(at, 3), 2);  // the largest index of equal minima
  EXPECT_EQ(argmax_n(at, 3), 1);
  EXPECT_EQ(w(min_n(at, 3)), "0");
  EXPECT_EQ(w(max_n(at, 3)), "5");
  std::vector<Value> g = {Value(7), Value(7.0), Value(1), Value(1.0)};
  auto at_g = [&](std::int64_t i) { return g[static_cast<std::size_t>(i)]; };
  EXPECT_EQ(argmax_n(at_g, 4), 1);
  EXPECT_EQ(argmin_n(at_g, 4), 3);
  // The running extreme starts at f(n-1) and changes only on a strictly
  // better value.
  EXPECT_EQ(w(min_n(at_g, 4)), "1.");
  EXPECT_EQ(w(max_n(at_g, 4)), "7.");

  int calls = 0;
  auto first = [&](const Value& e) {
    ++calls;
    return car(e);
  };
  Value l = rd("((0 A) (5 B) (0 C))");
  EXPECT_EQ(w(argmin(first, l)), "(0 A)");  // the earliest of equal minima
  EXPECT_EQ(w(argmax(first, l)), "(5 B)");
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(w(argmax(first, rd("((5 A) (5 B))"))), "(5 A)");

  EXPECT_EQ(w(mode(rd("(RED GREEN GREEN RED)"))), "RED");
  EXPECT_EQ(w(mode(rd("(RED GREEN GREEN)"))), "GREEN");
  EXPECT_EQ(w(mode(rd("((1 2) 3 (1 2))"))), "(1 2)");
}

TEST(PixelStats, Quantize) {
  struct Case {
    const char *x, *q, *expected;
  } cases[] = {
      {"359", "10", "350"}, {"-1", "10", "-10"}, {"7.9", "2", "6"},  {"20", "10", "20"},
      {"-20", "10", "-20"}, {"5", "2", "4"},     {"-0.5", "1", "-1"}, {"9.99", "0.5", "9"},
  };
  for (const auto& c : cases) EXPECT_EQ(w(quantize(rd(c.x), rd(c.q))), c.expected) << c.x << " " << c.q;
}

TEST(PixelStats, ClassifyAndSimilarXs) {
  auto distance = [](const Value& a, const Value& b) {
    Value d = sub(a, b);
    return num_lt(d, Value(0)) ? negate(d) : d;
  };
  EXPECT_EQ(w(classify(Value(5), rd("(0 10)"), distance)), "0");  // equal distances: the first
  EXPECT_EQ(w(classify(Value(6), rd("(0 10)"), distance)), "1");
  EXPECT_EQ(w(classify(Value(6), kNil, distance)), "#F");
  // Distances 1. and 1 compare equal: the first one that is eqv? to the
  // minimum the fold kept.
  EXPECT_EQ(w(classify(Value(1), rd("(0. 2 2.)"), distance)), "0");

  auto identity = [](const Value& x) { return x; };
  // Elements within 3 of 10 whose nearest prototype is 10.
  EXPECT_EQ(w(similar_xs(Value(10), rd("(10 14)"), rd("(7 8 11 12 13 15)"), Value(3), identity, distance)),
            "(7 8 11 12)");
  EXPECT_EQ(w(similar_xs(Value(14), rd("(10 14)"), rd("(7 8 11 12 13 15)"), Value(3), identity, distance)),
            "(13 15)");  // 12 lies as near 10, which comes first
}

TEST(PixelStats, SubsetsOfSize) {
  struct Case {
    std::int64_t n;
    const char* list;
    std::vector<std::string> subsets;
  } cases[] = {
      {2, "(P Q R)", {"(P Q)", "(P R)", "(Q R)"}},
      {0, "(P Q)", {"()"}},
      {3, "(P Q R)", {"(P Q R)"}},
      {1, "(P Q R)", {"(P)", "(Q)", "(R)"}},
      {4, "(P Q R)", {}},
      {-1, "(P)", {}},
  };
  for (const auto& c : cases) {
    Value l = rd(c.list);
    std::vector<Value> found =
        collect_all<Value>([&](Cont<const Value&> k) { return a_subset_of_size(c.n, l, k); });
    std::vector<std::string> texts;
    for (const Value& s : found) texts.push_back(w(s));
    EXPECT_EQ(texts, c.subsets) << c.n << " " << c.list;
  }
}

TEST(PixelStats, CreateEllipse) {
  // Eigenvalues 9 and 4 along the axes: semi-axes 3 and 2 (exact roots of
  // exact squares), orientation 0.
  EXPECT_EQ(w(create_ellipse(Value(10), Value(20), Value(9), Value(0), Value(4))), "#(ELLIPSE 10 20 0. 3 2)");
  // The larger eigenvalue on y: orientation pi/2.
  Ellipse e = create_ellipse(Num(0), Num(0), Num(1.0), Num(0.0), Num(4.0));
  EXPECT_DOUBLE_EQ(e.t0.v, 1.5707963267948966);
  EXPECT_DOUBLE_EQ(e.a.v, 2.0);
  EXPECT_DOUBLE_EQ(e.b.v, 1.0);
  // A covariance of eigenvalues 3 and 1 along the diagonal.
  Ellipse d = create_ellipse(Num(1), Num(2), Num(2.0), Num(1.0), Num(2.0));
  EXPECT_NEAR(d.t0.v, 0.7853981633974483, 1e-12);
  EXPECT_NEAR(d.a.v, std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(d.b.v, 1.0, 1e-12);
}

// The library form over integer hues: keys by tens, centres the exact mean.
Value library_clusters(const char* xs, int minimum, int separation_limit, bool doubled_comparison_key) {
  auto m = [](const Value& members) {
    Value s(0);
    std::int64_t n = 0;
    for (Value p = members; pair_p(p); p = cdr(p), ++n) s = add(s, car(p));
    return div(s, Value(static_cast<long long>(n)));
  };
  auto q = [](const Value& x) { return quotient(x, Value(10)); };
  auto k_identity = [](const Value& x) { return x; };
  auto k_doubled = [](const Value& x) { return mul(x, Value(2)); };
  auto distance = [](const Value& a, const Value& b) {
    Value d = sub(a, b);
    return num_lt(d, Value(0)) ? negate(d) : d;
  };
  if (doubled_comparison_key)
    return histogram_clusterer(rd(xs), Value(minimum), Value(separation_limit), m, q, k_doubled, distance);
  return histogram_clusterer(rd(xs), Value(minimum), Value(separation_limit), m, q, k_identity, distance);
}

TEST(HistogramClusterer, LibraryForm) {
  struct Case {
    const char* xs;
    int minimum, separation;
    bool doubled;
    const char* centres;
  } cases[] = {
      // Bins 1 and 5 have two elements each, bins 2 and 9 one.
      {"(10 12 20 50 52 90)", 2, 15, false, "(11 51)"},
      // All four bins: 11 and 20 lie within 15 and form one class.
      {"(10 12 20 50 52 90)", 1, 15, false, "(14 51 90)"},
      // Chains join: 11 ~ 20 ~ 30 though 11 and 30 lie 19 apart.
      {"(10 12 20 30)", 1, 10, false, "(18)"},
      // Compared by 2x, only one element supports 10.5; 30.5 keeps two.
      {"(10 11 30 31 20)", 2, 15, true, "(30.5)"},
      {"(10 11 30 31 20)", 3, 15, false, "()"},
      {"()", 1, 15, false, "()"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(w(library_clusters(c.xs, c.minimum, c.separation, c.doubled)), c.centres) << c.xs;
}

TEST(HistogramClusterer, Separation) {
  struct Case {
    int h1, h2, expected;
  } cases[] = {{10, 350, 20}, {350, 10, 20}, {0, 180, 180}, {90, 90, 0}, {0, 179, 179}, {359, 0, 1}};
  for (const auto& c : cases) EXPECT_EQ(separation(c.h1, c.h2), c.expected) << c.h1 << " " << c.h2;
}

TEST(HistogramClusterer, NativeForm) {
  struct Case {
    std::vector<std::int32_t> hues, flags;
    int width, minimum, separation;
    std::vector<std::int32_t> clusters, flags_after;
  } cases[] = {
      // Bins 1 and 35 lie 10 degrees from bin 0 and take its label.
      {{5, 15, 355}, {1, 1, 1}, 10, 1, 15, {5}, {0, 1, 35}},
      // A minimum above every count: no cluster.
      {{5, 15, 355}, {1, 1, 1}, 10, 2, 15, {}, {0, 1, 35}},
      // Two clusters far apart, in ascending label order; a zero flag leaves
      // its hue out.
      {{200, 100, 102, 300}, {1, 1, 1, 0}, 10, 1, 15, {101, 200}, {20, 10, 10, -1}},
      // Exactly the separation apart is not close enough.
      {{5, 20}, {1, 1}, 10, 1, 15, {5, 20}, {0, 2}},
      // Bin 35 takes bin 0's label; bin 34, close to 35, then hands its own
      // label over to 0 as well: one cluster, the circular mean 355.
      {{5, 345, 355}, {1, 1, 1}, 10, 1, 15, {355}, {0, 34, 35}},
  };
  for (const auto& c : cases) {
    std::vector<std::int32_t> flags = c.flags;
    std::vector<std::int32_t> output(359 / c.width + 1, -99);
    int k = histogram_clusterer(c.hues.data(), static_cast<int>(c.hues.size()), c.width, c.minimum, c.separation,
                                flags.data(), output.data());
    ASSERT_EQ(k, static_cast<int>(c.clusters.size())) << c.hues[0];
    EXPECT_EQ(std::vector<std::int32_t>(output.begin(), output.begin() + k), c.clusters) << c.hues[0];
    EXPECT_EQ(flags, c.flags_after) << c.hues[0];
  }
}

}  // namespace
