/*
 * Checks the image filters: smoothing, bloating, shifting, windowing, copying, masking,
 * transposing and flipping. Most tests are tables: rd turns an image written as text into a value,
 * the filter runs on it, and w writes the result back as text, so one string comparison covers the
 * raw flag, the maxval and the samples together. Two tests use an independent judge instead, a
 * plain window sum for the smoothing and the netpbm programs for the geometry. The last test runs
 * each refusal in a child process and checks its exit status and message.
 */
#include "images/filters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "images/pnm.h"
#include "images/test/test_files.h"
#include "images/test/value_text.h"

namespace {

using namespace caldrakit;
using imagetest::exact_text;
using imagetest::leading_text;
using imagetest::rd;
using imagetest::w;

// A cell's new value is the floor of the mean over the (2n+1) × (2n+1) window round it. In the 4 ×
// 4 case the cell at row 1, column 2 sees two columns of 9 and one of 0: 54 / 9 = 6. In the
// negative case the sum is -8, and -8/9 floors to -1, where truncation would give 0.
TEST(Filters, PgmSmooth) {
  struct Case {
    const char *image, *n, *expected;
  } cases[] = {
      // n = 0: the samples themselves, maxval 255, raw? kept.
      {"#(PGM #F 100 #(#(1 2) #(3 4)))", "0", "#(PGM #F 255 #(#(1 2) #(3 4)))"},
      // The centre: floor(10 / 9); the border of width 1 stays 0.
      {"#(PGM #T 255 #(#(1 1 1) #(1 2 1) #(1 1 1)))", "1", "#(PGM #T 255 #(#(0 0 0) #(0 1 0) #(0 0 0)))"},
      {"#(PGM #T 255 #(#(9 9 9 0) #(9 9 9 0) #(9 9 9 0) #(9 9 9 0)))", "1",
       "#(PGM #T 255 #(#(0 0 0 0) #(0 9 6 0) #(0 9 6 0) #(0 0 0 0)))"},
      // Negative sums floor downwards; integers beyond a byte stay exact.
      {"#(PGM #F 255 #(#(-1 -1 -1) #(-1 -1 -1) #(-1 -1 0)))", "1",
       "#(PGM #F 255 #(#(0 0 0) #(0 -1 0) #(0 0 0)))"},
      {"#(PGM #F 255 #(#(1000 1000 1000) #(1000 1001 1000) #(1000 1000 1000)))", "1",
       "#(PGM #F 255 #(#(0 0 0) #(0 1000 0) #(0 0 0)))"},
      // Float samples give exact means.
      {"#(PGM #F 255 #(#(1.5 1.5 1.5) #(1.5 1.5 1.5) #(1.5 1.5 1.5)))", "1",
       "#(PGM #F 255 #(#(0 0 0) #(0 1 0) #(0 0 0)))"},
      // 2n equal to the height, or more than it: nothing but border.
      {"#(PGM #F 255 #(#(5 5 5) #(5 5 5)))", "1", "#(PGM #F 255 #(#(0 0 0) #(0 0 0)))"},
      {"#(PGM #F 255 #(#(5 5 5) #(5 5 5)))", "4", "#(PGM #F 255 #(#(0 0 0) #(0 0 0)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(w(pgm_smooth(rd(c.image), rd(c.n))), c.expected) << c.image;
}

// Recomputes each window from scratch, so that a faster way of summing in the filter is held to
// the plain definition.
TEST(Filters, PgmSmoothAgreesWithTheWindowSum) {
  // A 9 x 11 image of varied bytes: every interior cell is the floor of its
  // window mean.
  Plane grey(9, 11, SampleKind::Byte);
  // The remainder keeps each sample within 0 .. 255, as the Byte plane needs; the y * x term keeps
  // rows from being mere shifted copies of each other.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) grey.set_integer(y, x, (y * 37 + x * 91 + y * x * 13) % 256);
  // Windows of 9 and 25 cells. With n = 2 the interior is rows 2 .. 6 and columns 2 .. 8, so both
  // border widths are checked on all four sides.
  for (int n : {1, 2}) {
    Pgm s = pgm_smooth(Pgm{true, 255, grey}, n);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 11; ++x) {
        // Stays 0 for a border cell, whose window would reach outside the image.
        std::int64_t expected = 0;
        if (y >= n && y < 9 - n && x >= n && x < 11 - n) {
          std::int64_t sum = 0;
          for (int v = y - n; v <= y + n; ++v)
            for (int u = x - n; u <= x + n; ++u) sum += grey.integer(v, u);
          // Integer division truncates, which equals the floor here because the samples are never
          // negative.
          expected = sum / ((2 * n + 1) * (2 * n + 1));
        }
        EXPECT_EQ(s.grey.integer(y, x), expected) << n << " " << y << " " << x;
      }
  }
}

// A white cell whitens the square reaching n cells from it in each direction, cut off at the
// image's edges. The one at row 2, column 2 with n = 1 fills rows 1 .. 3 and columns 1 .. 3; the
// one at column 0 with n = 2 fills columns 0 .. 2.
TEST(Filters, Bloat) {
  struct Case {
    const char *bitmap, *n, *expected;
  } cases[] = {
      {"#(PBM #F #(#(#F #F #F #F) #(#F #F #F #F) #(#F #F #T #F) #(#F #F #F #F)))", "1",
       "#(PBM #F #(#(#F #F #F #F) #(#F #T #T #T) #(#F #T #T #T) #(#F #T #T #T)))"},
      {"#(PBM #T #(#(#T #F #F #F)))", "2", "#(PBM #T #(#(#T #T #T #F)))"},
      {"#(PBM #T #(#(#T #F #F #F)))", "0", "#(PBM #T #(#(#T #F #F #F)))"},
      // Every value but false is white.
      {"#(PBM #F #(#(0 #F #F)))", "1", "#(PBM #F #(#(#T #T #F)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(w(pbm_bloat(rd(c.bitmap), rd(c.n))), c.expected) << c.bitmap;
}

// Shift moves the samples right by the first number and down by the second, and negative numbers
// go the other way. The windows keep what lies between the two corners and blank the rest; the
// second corner is excluded, so "1 0 3 1" keeps columns 1 and 2 of row 0, and equal corners keep
// nothing.
TEST(Filters, ShiftCopyWindows) {
  struct Case {
    // The operation's name and its integers: x and y of the shift, or x and y of the window's two
    // corners.
    const char* operation;
    const char *image, *expected;
  } cases[] = {
      {"shift 1 0", "#(PGM #F 255 #(#(1 2 3) #(4 5 6)))", "#(PGM #F 255 #(#(0 1 2) #(0 4 5)))"},
      {"shift -1 1", "#(PGM #T 9 #(#(1 2 3) #(4 5 6)))", "#(PGM #T 9 #(#(0 0 0) #(2 3 0)))"},
      {"shift 0 1", "#(PBM #F #(#(#T #T) #(#T #F)))", "#(PBM #F #(#(#F #F) #(#T #T)))"},
      // Float samples keep their kind, the blanks the exact 0.
      {"shift 1 0", "#(PGM #F 255 #(#(1.5 2.5)))", "#(PGM #F 255 #(#(0 1.5)))"},
      {"shift 5 5", "#(PPM #F 255 #(#(1)) #(#(2)) #(#(3)))", "#(PPM #F 255 #(#(0)) #(#(0)) #(#(0)))"},
      {"black 1 0 3 1", "#(PGM #F 200 #(#(1 2 3) #(4 5 6)))", "#(PGM #F 200 #(#(0 2 3) #(0 0 0)))"},
      {"white 1 0 3 1", "#(PGM #F 200 #(#(1 2 3) #(4 5 6)))", "#(PGM #F 200 #(#(200 2 3) #(200 200 200)))"},
      {"black 1 1 1 1", "#(PPM #T 255 #(#(1 2)) #(#(3 4)) #(#(5 6)))", "#(PPM #T 255 #(#(0 0)) #(#(0 0)) #(#(0 0)))"},
      {"white 0 0 1 1", "#(PBM #F #(#(#F #F) #(#F #F)))", "#(PBM #F #(#(#F #T) #(#T #T)))"},
      {"black 0 0 1 2", "#(PBM #F #(#(#T #T) #(#T #T)))", "#(PBM #F #(#(#T #F) #(#T #F)))"},
  };
  for (const auto& c : cases) {
    std::string op = c.operation;
    Value image = rd(c.image);
    Value result;
    int a, b, p, q;
    // With a start position of 0, rfind looks for the word only at the beginning of the string.
    if (op.rfind("shift", 0) == 0) {
      std::sscanf(c.operation, "shift %d %d", &a, &b);
      result = pnm_shift(image, make_vector({Value(a), Value(b)}));
    } else {
      // Skips the six characters of "black " or "white "; the first letter then picks the
      // function.
      std::sscanf(c.operation + 6, "%d %d %d %d", &a, &b, &p, &q);
      Value p1 = make_vector({Value(a), Value(b)}), p2 = make_vector({Value(p), Value(q)});
      result = op[0] == 'b' ? pnm_black_window(image, p1, p2) : pnm_white_window(image, p1, p2);
    }
    EXPECT_EQ(w(result), c.expected) << c.operation << " " << c.image;
    EXPECT_EQ(w(image), c.image) << "the argument is left alone";
  }

  // A copy has planes of its own, even of a ppm whose planes are one.
  Plane grey = Plane::filled(1, 2, Value(7));
  // All three colours are given the same plane, so a copy that merely kept the sharing would fail
  // below.
  Image shared = Ppm{true, 255, grey, grey, grey};
  Ppm copy = std::get<Ppm>(pnm_copy(shared));
  EXPECT_FALSE(copy.red.shares(grey));
  EXPECT_FALSE(copy.red.shares(copy.green));
  // A write to one plane of the copy must show neither in the source nor in the copy's other
  // planes.
  copy.red.set_integer(0, 0, 1);
  EXPECT_EQ(grey.integer(0, 0), 7);
  EXPECT_EQ(copy.green.integer(0, 0), 7);
  // Samples that are not integers, even a symbol, come through the copy as they were.
  EXPECT_EQ(w(pnm_copy(rd("#(PGM #F 17 #(#(1 2.5 X)))"))), "#(PGM #F 17 #(#(1 2.5 X)))");
}

TEST(Filters, PointsMaskRotateFlip) {
  // The size is height, then width, while a point is x, then y: #(2 0) sets row 0, column 2. A
  // point listed twice sets the same cell again and changes nothing.
  EXPECT_EQ(w(points_to_pbm_of_size(rd("(#(0 1) #(2 0) #(0 1))"), Value(2), Value(3))),
            "#(PBM #T #(#(#F #F #T) #(#T #F #F)))");
  EXPECT_EQ(w(points_to_pbm_of_size(kNil, Value(1), Value(2))), "#(PBM #T #(#(#F #F)))");

  // A true mask cell keeps the colour; a false one puts 255 into all three planes.
  EXPECT_EQ(w(pbm_ppm_and(rd("#(PBM #F #(#(#T #F)))"), rd("#(PPM #T 100 #(#(1 2)) #(#(3 4)) #(#(5 6)))"))),
            "#(PPM #T 100 #(#(1 255)) #(#(3 255)) #(#(5 255)))");

  // The transpose exchanges width and height.
  EXPECT_EQ(w(pnm_rotate(rd("#(PGM #F 255 #(#(1 2 3) #(4 5 6)))"))), "#(PGM #F 255 #(#(1 4) #(2 5) #(3 6)))");
  EXPECT_EQ(w(pnm_rotate(rd("#(PBM #T #(#(#T #F)))"))), "#(PBM #T #(#(#T) #(#F)))");
  // The flip reverses the order of the rows, top to bottom, and leaves each row as it is.
  EXPECT_EQ(w(pnm_flip(rd("#(PPM #F 255 #(#(1) #(2)) #(#(3) #(4)) #(#(5.5) #(6)))"))),
            "#(PPM #F 255 #(#(2) #(1)) #(#(4) #(3)) #(#(6) #(5.5)))");
}

// netpbm's pamflip, pnmpad and pamcut judge the transpose, the flip and
// the shift of raw grey and colour images with varied samples.
TEST(Filters, GeometryAgreesWithNetpbm) {
  imagetest::ScratchDir dir;
  // A fixed seed gives the same samples on every run. The lambda holds it by reference, so each
  // plane carries on the sequence and the three colour planes differ.
  std::uint32_t seed = 99;
  auto plane = [&](int h, int wd) {
    Plane p(h, wd, SampleKind::Byte);
    for (std::size_t i = 0; i < p.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      // Takes bits 20 .. 27 of the state, since the low bits of such a generator repeat after a
      // short period.
      p.bytes()[i] = static_cast<std::uint8_t>(seed >> 20);
    }
    return p;
  };
  // Height and width differ so that an exchange of the two cannot go unnoticed.
  const int h = 5, wd = 7;
  struct Case {
    const char* file;
    Image image;
  } cases[] = {{"grey.pgm", Pgm{true, 255, plane(h, wd)}}, {"colour.ppm", Ppm{true, 255, plane(h, wd), plane(h, wd), plane(h, wd)}}};
  for (const auto& c : cases) {
    const std::string in = dir.path(c.file);
    write_pnm(c.image, in);
    // Runs one netpbm program on the input and reads its output back through a file, so that both
    // sides are compared as the same kind of text.
    auto netpbm = [&](const std::vector<std::string>& argv, const std::string& input) {
      imagetest::ProgramRun r = imagetest::run_program(argv, dir, input);
      EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
      const std::string out = dir.path("netpbm-" + std::string(c.file));
      imagetest::spit(out, r.out);
      return w(to_value(read_pnm(out)));
    };
    EXPECT_EQ(w(to_value(pnm_rotate(c.image))), netpbm({"pamflip", "-transpose"}, in)) << c.file;
    EXPECT_EQ(w(to_value(pnm_flip(c.image))), netpbm({"pamflip", "-topbottom"}, in)) << c.file;
    // A shift by (2 1): black columns on the left and a black row on top,
    // cut back to the image's size.
    const std::string padded = dir.path("padded-" + std::string(c.file));
    // The 7 × 5 image grows to 9 × 6; the cut from the top left corner then drops the last two
    // columns and the bottom row, as the shift does.
    imagetest::spit(padded, imagetest::run_program({"pnmpad", "-black", "-left=2", "-top=1", in}, dir).out);
    EXPECT_EQ(w(to_value(pnm_shift(c.image, 2, 1))),
              netpbm({"pamcut", "-left=0", "-top=0", "-width=" + std::to_string(wd), "-height=" + std::to_string(h)},
                     padded))
        << c.file;
  }
}

// An argument of the wrong kind, or a mask of another size, ends the program with status 255; a
// number out of range ends it with status 1.
TEST(FiltersDeathTest, Refusals) {
  imagetest::as_program();
  EXPECT_EXIT(pgm_smooth(rd("#(PBM #F #(#(#T)))"), Value(1)), testing::ExitedWithCode(255),
              exact_text("imagetest: Argument to PGM-SMOOTH is not a PGM\n"));
  EXPECT_EXIT(pgm_smooth(rd("#(PGM #F 255 #(#(1)))"), Value(-1)), testing::ExitedWithCode(1),
              leading_text("***** PGM-SMOOTH Argument is out of range: -1\n"));
  // The unary plus turns each lambda into a plain function pointer. Without it each would have its
  // own type and the list could not be deduced.
  for (auto op : {+[](const Value& v) { return pnm_copy(v); }, +[](const Value& v) { return pnm_rotate(v); },
                  +[](const Value& v) { return pnm_flip(v); },
                  +[](const Value& v) { return pnm_shift(v, rd("#(1 0)")); },
                  +[](const Value& v) { return pnm_black_window(v, rd("#(0 0)"), rd("#(1 1)")); }})
    EXPECT_EXIT(op(rd("#(1 2)")), testing::ExitedWithCode(255), exact_text("imagetest: Argument is not a PNM\n"));
  EXPECT_EXIT(pbm_ppm_and(rd("#(PBM #F #(#(#T)))"), rd("#(PPM #F 255 #(#(1 2)) #(#(3 4)) #(#(5 6)))")),
              testing::ExitedWithCode(255),
              exact_text("imagetest: Arguments to PBM-PPM-AND are not a matching PBM and PPM\n"));
  // With a width of 3 the valid columns are 0 .. 2, so x = 3 is the first one refused.
  EXPECT_EXIT(points_to_pbm_of_size(rd("(#(3 0))"), Value(2), Value(3)), testing::ExitedWithCode(1),
              leading_text("***** MATRIX-SET! Index is not in bounds: 3\n"));
}

}  // namespace
