// Active contours on small grey images: the dynamic programme's tie rule
// and window, the printed steps, the stopping rules, and a closed contour
// drawn onto the edge of a dark blob.
#include "tracking/snake.h"

#include <cmath>
#include <regex>
#include <string>

#include "core/printer.h"
#include "core/reader.h"
#include "images/image.h"
#include "images/native_array.h"
#include "tracking/test/video_tracking_fixture.h"

namespace capturetest {
namespace {

using caldrakit::Value;

Value flat_pgm(int h, int w, int grey) {
  caldrakit::Pgm p{true, 255, caldrakit::Plane(h, w)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.grey.set_integer(y, x, grey);
  return caldrakit::to_value(p);
}

Value blob_pgm(int size, double cx, double cy, double r) {
  caldrakit::Pgm p{true, 255, caldrakit::Plane(size, size)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) p.grey.set_integer(y, x, (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r ? 40 : 200);
  return caldrakit::to_value(p);
}

std::string w(const Value& v) { return caldrakit::write_to_string(v); }
Value rd(const std::string& s) { return caldrakit::read_from_string(s); }

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// On a flat image only the brightness and length terms count: the earliest
// pair of positions at the preferred length wins.
TEST(Snake, AnOpenStepKeepsTheEarliestCheapestPath) {
  Value pgm = flat_pgm(12, 12, 100);
  marlib::set_pgm(pgm);
  Value contour = rd("(#(3 3) #(6 3))");
  marlib::pass_contour(contour);
  Value result;
  std::string printed = output_of([&] { result = marlib::open_step(pgm, 1, contour, 0, 0, 1, 1, 3); });
  EXPECT_EQ(printed,
            "the first points are: (3,3) (6,3) \n"
            "the final resault is: \n"
            "(2,2) (5,2) \n"
            "The minimum energy is: -1000.000000 \n");
  EXPECT_EQ(w(result), "(-1000. (#(2 2) #(5 2)))");
  marlib::snake::snake_free_all();
}

TEST(Snake, CandidatesStayOffTheBorder) {
  // The cheapest segment is the longest one; the window is cut at column
  // and row 1 and at width - 2 and height - 2.
  Value pgm = flat_pgm(10, 10, 0);
  marlib::set_pgm(pgm);
  Value contour = rd("(#(1 1) #(8 8))");
  marlib::pass_contour(contour);
  Value result;
  output_of([&] { result = marlib::open_step(pgm, 3, contour, 0, 0, -1, 0, 0); });
  EXPECT_EQ(w(caldrakit::car(caldrakit::cdr(result))), "(#(1 1) #(8 8))");
  marlib::snake::snake_free_all();
}

TEST(Snake, SegmentEnergies) {
  Value pgm = flat_pgm(10, 10, 50);
  marlib::set_pgm(pgm);
  marlib::snake::set_pixel(4, 5, 250);  // a bright pixel and its gradients
  EXPECT_EQ(marlib::snake::snake_e(4, 4, 4, 4, 0, 0, 1, 1, 1, 1, 3), 0.0f);  // one point: no segment
  EXPECT_EQ(marlib::snake::del_i_x(4, 4), 100.0f);
  EXPECT_EQ(marlib::snake::del_i_y(3, 5), 100.0f);
  EXPECT_EQ(marlib::snake::eline(4, 0, 4, 9), -(9 * 50 + 250));
  EXPECT_FLOAT_EQ(marlib::snake::econ(0, 0, 3, 4, 2), 0.9f);
  marlib::snake::snake_free_all();
}

TEST(Snake, AnOpenContourAtRestTakesOneStep) {
  Value result;
  std::string printed = output_of(
      [&] { result = marlib::open_snake(flat_pgm(12, 12, 100), 1, rd("(#(1 1) #(4 1))"), 0, 0, 1, 1, 3); });
  EXPECT_EQ(count(printed, "the first points are"), 1);
  EXPECT_EQ(count(printed, "WARNING"), 0);
  EXPECT_EQ(w(result), "(-1000. (#(1 1) #(4 1)))");
}

TEST(Snake, AnOpenContourThatKeepsMovingStopsAfterThirtySteps) {
  // Every energy is 0, so every step takes the first candidate of every
  // window, up and left by 1 — and a window of one row moves again.
  std::string printed = output_of(
      [&] { marlib::open_snake(flat_pgm(3, 80, 100), 1, rd("(#(70 1) #(75 1))"), 0, 0, 0, 0, 0); });
  EXPECT_EQ(count(printed, "the first points are"), 30);
  EXPECT_TRUE(printed.ends_with("WARNING!: open snake loop was exited because of maximum tries")) << printed;
}

TEST(Snake, AClosedContourThatNeverImprovesStopsAfterItsLengthInSteps) {
  Value result;
  std::string printed = output_of(
      [&] { result = marlib::closed_snake(flat_pgm(12, 12, 100), 1, rd("(#(5 5) #(5 5) #(5 5))"), 0, 0, 0, 0, 0); });
  EXPECT_EQ(count(printed, "the first points are"), 1 + 3 + 1);
  EXPECT_EQ(count(printed, "!found"), 0);
  EXPECT_EQ(count(printed, "WARNING"), 0);
  EXPECT_EQ(w(caldrakit::car(result)), "0.");
}

// Eight points on a circle of radius 12 around a dark disc of radius 8: the
// closed contour settles on the disc's edge.
TEST(Snake, AClosedContourFindsTheEdgeOfADarkBlob) {
  const double cx = 24, cy = 24;
  std::string points;
  for (int k = 0; k < 8; ++k) {
    const double a = k * M_PI / 4;
    points += "#(" + std::to_string(int(std::lround(cx + 12 * std::cos(a)))) + " " +
              std::to_string(int(std::lround(cy + 12 * std::sin(a)))) + ") ";
  }
  Value result;
  std::string printed =
      output_of([&] { result = marlib::closed_snake(blob_pgm(48, cx, cy, 8), 2, rd("(" + points + ")"), 1, 1, 1, 0, 6); });
  EXPECT_GE(count(printed, "!found new_energy. previous_energy = "), 1);
  EXPECT_TRUE(std::regex_search(printed, std::regex("!found new_energy\\. previous_energy = -?[0-9]+\\.[0-9]{6} new energy = -?[0-9]+\\.[0-9]{6}!!\n")));
  Value contour = caldrakit::car(caldrakit::cdr(result));
  int n = 0;
  for (Value p = contour; !caldrakit::null_p(p); p = caldrakit::cdr(p), ++n) {
    const double x = caldrakit::number_to_c_real(caldrakit::vector_ref(caldrakit::car(p), 0));
    const double y = caldrakit::number_to_c_real(caldrakit::vector_ref(caldrakit::car(p), 1));
    EXPECT_NEAR(std::hypot(x - cx, y - cy), 8.5, 1.6) << w(contour);
  }
  EXPECT_EQ(n, 8);
}

TEST(Snake, ContourLength) {
  struct Case {
    const char* contour;
    double length;
  } cases[] = {{"(#(0 0) #(3 4))", 5}, {"(#(0 0) #(3 0) #(3 4))", 12}, {"(#(2 2))", 0}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(caldrakit::number_to_c_real(marlib::contour_length(rd(c.contour))), c.length) << c.contour;
}

}  // namespace
}  // namespace capturetest
