// HSV planes, bitmap operations, conversions, constant images and overlays.
#include "images/planes.h"

#include <gtest/gtest.h>

#include "core/printer.h"
#include "images/pnm.h"
#include "images/test/test_files.h"
#include "images/test/value_text.h"

namespace imagetest {
namespace {

// Works from text to text: rd builds the image, the operation runs, and w prints the result, so a
// single comparison covers the tag, the raw flag, the maxval and the cells.
TEST(Planes, OneArgumentOperations) {
  struct Case {
    // The pointer type selects the overload that takes and returns a Value; pgm_to_ppm, for one,
    // also has a form for the typed Pgm.
    Value (*op)(const Value&);
    const char* name;
    const char* argument;
    const char* result;
  };
  // The raw flag carries over, while the HSV planes get their own maxval: 360 for hue, 100 for the
  // other two. Results are floored. The hue pixels are (255 128 0), (0 0 255) and (10 20 30); the
  // last has blue as its maximum, so 240 + 60 * (10 - 20) / 20 = 210. Its saturation is 100 * 20 /
  // 30 = 66.67, giving 66, and its value 100 * 30 / 255 = 11.76, giving 11. In a bitmap 0 is true
  // and () false, and a true cell turns into grey 255.
  const Case cases[] = {
      {ppm_hue, "hue", "#(PPM #T 255 #(#(255 0 10)) #(#(128 0 20)) #(#(0 255 30)))",
       "#(PGM #T 360 #(#(30 240 210)))"},
      {ppm_saturation, "saturation", "#(PPM #F 255 #(#(255 0 10)) #(#(128 0 20)) #(#(0 255 30)))",
       "#(PGM #F 100 #(#(100 100 66)))"},
      {ppm_value, "value", "#(PPM #T 255 #(#(255 128 10)) #(#(128 128 20)) #(#(0 128 30)))",
       "#(PGM #T 100 #(#(100 50 11)))"},
      {pbm_not, "not", "#(PBM #F #(#(#T #F) #(0 ())))", "#(PBM #F #(#(#F #T) #(#F #T)))"},
      {pbm_to_pgm, "pbm->pgm", "#(PBM #F #(#(#T #F)))", "#(PGM #F 255 #(#(255 0)))"},
      {pbm_to_ppm, "pbm->ppm", "#(PBM #T #(#(#F #T)))", "#(PPM #T 255 #(#(0 255)) #(#(0 255)) #(#(0 255)))"},
      {pgm_to_ppm, "pgm->ppm", "#(PGM #F 100 #(#(1 2)))", "#(PPM #F 100 #(#(1 2)) #(#(1 2)) #(#(1 2)))"},
      // floor(0.299 R + (0.587 G + 0.114 B)): white stays white.
      {ppm_to_pgm, "ppm->pgm", "#(PPM #T 255 #(#(255 10 0)) #(#(255 20 0)) #(#(255 30 1)))",
       "#(PGM #T 255 #(#(255 18 0)))"},
      {ppm_to_pgm, "ppm->pgm", "#(PPM #F 1000 #(#(1000 2.5)) #(#(1000 0)) #(#(1000 0)))",
       "#(PGM #F 1000 #(#(1000 0)))"},
  };
  for (const Case& c : cases) EXPECT_EQ(w(c.op(rd(c.argument))), c.result) << c.name << " " << c.argument;
}

// The columns of a and b run through the four pairs of truth values, so each result row is the
// operation's whole truth table.
TEST(Planes, BitmapOperations) {
  const char* a = "#(PBM #F #(#(#T #T #F #F)))";
  const char* b = "#(PBM #F #(#(#T #F #T #F)))";
  EXPECT_EQ(w(pbm_and(rd(a), rd(b))), "#(PBM #F #(#(#T #F #F #F)))");
  EXPECT_EQ(w(pbm_or(rd(a), rd(b))), "#(PBM #F #(#(#T #T #T #F)))");
  EXPECT_EQ(w(pbm_xor(rd(a), rd(b))), "#(PBM #F #(#(#F #T #T #F)))");
  EXPECT_EQ(w(pbm_xor(rd(a), rd(a))), "#(PBM #F #(#(#F #F #F #F)))");
  // Cells that are not booleans: and/or give the chosen cell itself.
  const char* odd = "#(PBM #F #(#(0 () 7 #F)))";
  // Where the first cell is true the second is handed over as it is, hence 0 and (); where the
  // first is false it is the answer itself, so the 7 is dropped.
  EXPECT_EQ(w(pbm_and(rd(a), rd(odd))), "#(PBM #F #(#(0 () #F #F)))");
  // A true first cell is kept, hence 0 and 7, and otherwise the second cell is taken: () gives way
  // to the #F of b.
  EXPECT_EQ(w(pbm_or(rd(odd), rd(b))), "#(PBM #F #(#(0 #F 7 #F)))");
  // Exclusive or compares truth and yields proper booleans: 0 against #T is true against true, so
  // #F.
  EXPECT_EQ(w(pbm_xor(rd(odd), rd(b))), "#(PBM #F #(#(#F #F #F #F)))");
  EXPECT_EQ(w(pbm_not(pbm_constant(Value(3), Value(1), kTrue))), "#(PBM #T #(#(#F #F #F)))");
}

// The difference is taken cell by cell without clipping: -300 against 300 gives 600 although the
// maxval is 9.
TEST(Planes, AbsoluteDifferenceAndEmptiness) {
  EXPECT_EQ(w(pgm_absolute_difference(rd("#(PGM #F 255 #(#(1 200) #(50 7)))"), rd("#(PGM #F 255 #(#(3 100) #(50 0)))"))),
            "#(PGM #F 255 #(#(2 100) #(0 7)))");
  EXPECT_EQ(w(pgm_absolute_difference(rd("#(PGM #T 9 #(#(1.5 -300)))"), rd("#(PGM #T 9 #(#(2 300)))"))),
            "#(PGM #T 9 #(#(0.5 600)))");
  struct Case {
    const char* image;
    bool empty;
  };
  // Empty means that each cell is zero, exact or float, or false in a bitmap. A bitmap cell
  // holding 0 counts as true, so that image is not empty, and one nonzero sample in the blue plane
  // alone is enough to make a colour image not empty.
  const Case cases[] = {
      {"#(PGM #T 255 #(#(0 0) #(0 0)))", true},     {"#(PGM #T 255 #(#(0 0) #(0 1)))", false},
      {"#(PGM #T 255 #(#(0. 0)))", true},            {"#(PBM #T #(#(#F #F)))", true},
      {"#(PBM #T #(#(#F 0)))", false},               {"#(PPM #T 255 #(#(0)) #(#(0)) #(#(0)))", true},
      {"#(PPM #T 255 #(#(0)) #(#(0)) #(#(3)))", false},
  };
  for (const Case& c : cases) EXPECT_EQ(empty_pnm_p(rd(c.image)).truthy(), c.empty) << c.image;
  EXPECT_TRUE(empty_pnm_p(pgm_constant(Value(4), Value(3), Value(0))).truthy());
  EXPECT_TRUE(empty_pnm_p(pbm_constant(Value(4), Value(3), kFalse)).truthy());
  EXPECT_FALSE(empty_pnm_p(pbm_constant(Value(4), Value(3), kTrue)).truthy());
}

// A cell equal to the threshold becomes true, and the raw flag of the source is kept.
TEST(Planes, ThresholdsKeepTheCellsAtOrAbove) {
  EXPECT_EQ(w(pgm_to_pbm(rd("#(PGM #F 255 #(#(127 128 255)))"), Value(128))), "#(PBM #F #(#(#F #T #T)))");
  EXPECT_EQ(w(pgm_to_pbm(rd("#(PGM #T 255 #(#(1.5 1)))"), Value(1.5))), "#(PBM #T #(#(#T #F)))");
  // Colour is reduced to grey first: (10 20 30) gives 2.99 + 11.74 + 3.42 = 18.15, floored to 18,
  // which is below 19. White stays 255 and passes.
  EXPECT_EQ(w(ppm_to_pbm(rd("#(PPM #T 255 #(#(255 10)) #(#(255 20)) #(#(255 30)))"), Value(19))),
            "#(PBM #T #(#(#T #F)))");
}

TEST(Planes, ConstantImagesAreRawAndWidthComesFirst) {
  // Width 3 and height 2 give two rows of three cells; swapped arguments would print three rows of
  // two.
  EXPECT_EQ(w(pbm_constant(Value(3), Value(2), kTrue)), "#(PBM #T #(#(#T #T #T) #(#T #T #T)))");
  EXPECT_EQ(w(pgm_constant(Value(2), Value(1), Value(9))), "#(PGM #T 255 #(#(9 9)))");
  EXPECT_EQ(w(ppm_constant(Value(1), Value(2), Value(1), Value(2), Value(3))),
            "#(PPM #T 255 #(#(1) #(1)) #(#(2) #(2)) #(#(3) #(3)))");
  // The third argument counts the false columns at the left; the rest are true. Both ends of the
  // range are legal: 0 leaves every cell true, and the full width leaves none.
  EXPECT_EQ(w(pbm_left_vertical_stripe(Value(4), Value(2), Value(1))), "#(PBM #T #(#(#F #T #T #T) #(#F #T #T #T)))");
  EXPECT_EQ(w(pbm_left_vertical_stripe(Value(3), Value(1), Value(0))), "#(PBM #T #(#(#T #T #T)))");
  EXPECT_EQ(w(pbm_left_vertical_stripe(Value(3), Value(1), Value(3))), "#(PBM #T #(#(#F #F #F)))");
}

TEST(Planes, GreyToColourSharesOnePlane) {
  Value grey = rd("#(PGM #F 255 #(#(1 2) #(3 4)))");
  Value colour = pgm_to_ppm(grey);
  // The value form: one matrix, the grey image's own.
  EXPECT_TRUE(ppm_red(colour) == pgm_grey(grey));
  EXPECT_TRUE(ppm_green(colour) == pgm_grey(grey));
  EXPECT_TRUE(ppm_blue(colour) == pgm_grey(grey));
  // Writing through the red plane must show in the grey image and in the blue plane, which holds
  // only if they are the same storage.
  vector_set(vector_ref(ppm_red(colour), 0), 1, Value(99));
  EXPECT_EQ(w(grey), "#(PGM #F 255 #(#(1 99) #(3 4)))");
  EXPECT_EQ(w(ppm_blue(colour)), "#(#(1 99) #(3 4))");
  // The typed form likewise.
  Pgm g = pgm_from_value(grey);
  Ppm c = pgm_to_ppm(g);
  c.red.set_integer(1, 0, 7);
  EXPECT_EQ(c.green.integer(1, 0), 7);
  EXPECT_EQ(g.grey.integer(1, 0), 7);
  // Every other operation makes new planes.
  Pgm d = ppm_to_pgm(c);
  // The new grey plane is written at a cell the earlier writes left alone, so the 1 still found in
  // g shows that ppm_to_pgm made a copy.
  d.grey.set_integer(0, 0, 200);
  EXPECT_EQ(g.grey.integer(0, 0), 1);
}

// The maxval becomes 255 whatever it was, but unpainted samples are not rescaled: with maxval 100
// the 1, 3 and 4 stay. A painted colour pixel gets 255 in all three planes, so it is white, and on
// a bitmap the overlay acts as an or.
TEST(Planes, OverlayPaintsTheTrueCellsAtFullScale) {
  const char* mask = "#(PBM #T #(#(#F #T) #(#F #F)))";
  EXPECT_EQ(w(overlay_pbm_on_pnm(rd(mask), rd("#(PGM #T 100 #(#(1 2) #(3 4)))"))), "#(PGM #T 255 #(#(1 255) #(3 4)))");
  EXPECT_EQ(w(overlay_pbm_on_pnm(rd(mask), rd("#(PPM #T 100 #(#(1 2) #(3 4)) #(#(5 6) #(7 8)) #(#(0 0) #(0 0)))"))),
            "#(PPM #T 255 #(#(1 255) #(3 4)) #(#(5 255) #(7 8)) #(#(0 255) #(0 0)))");
  EXPECT_EQ(w(overlay_pbm_on_pnm(rd(mask), rd("#(PBM #T #(#(#F #F) #(#T #F)))"))), "#(PBM #T #(#(#F #T) #(#T #F)))");
  EXPECT_EQ(w(overlay_pbm_on_pnm(rd(mask), rd("#(PGM #T 255 #(#(1.5 2) #(3 4)))"))), "#(PGM #T 255 #(#(1.5 255) #(3 4)))");
}

TEST(PlanesDeathTest, EachOperationPanicsWithItsOwnText) {
  as_program();
  const char* bitmap = "#(PBM #F #(#(#T #F)))";
  const char* raw_bitmap = "#(PBM #T #(#(#T #F)))";
  const char* wide_bitmap = "#(PBM #F #(#(#T #F #T)))";
  const char* grey = "#(PGM #F 255 #(#(1 2)))";
  const char* colour = "#(PPM #F 255 #(#(1 2)) #(#(1 2)) #(#(1 2)))";
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  // The helpers only build a closure; reading the text and calling the operation wait until
  // EXPECT_EXIT runs it in the child. Captures are by value because the parameters are gone by
  // then.
  auto one = [](Value (*op)(const Value&), const char* arg) { return [=] { op(rd(arg)); }; };
  auto two = [](Value (*op)(const Value&, const Value&), const char* a, const char* b) {
    return [=] { op(rd(a), rd(b)); };
  };
  // Matching means the same raw flag, the same size and, for two grey images, the same maxval; the
  // refused pairs differ in one of these or in the kind of image. pbm_to_ppm and ppm_to_pbm are
  // refused with the text of PBM->PGM and PPM->PGM, not with one of their own.
  const Case cases[] = {
      {one(ppm_hue, grey), "Argument to PPM-HUE is not a PPM"},
      {one(ppm_saturation, bitmap), "Argument to PPM-SATURATION is not a PPM"},
      {one(ppm_value, "7"), "Argument to PPM-VALUE is not a PPM"},
      {two(pbm_and, bitmap, raw_bitmap), "Arguments to PBM-AND are not matching PBMs"},
      {two(pbm_and, bitmap, grey), "Arguments to PBM-AND are not matching PBMs"},
      {two(pbm_or, bitmap, wide_bitmap), "Arguments to PBM-OR are not matching PBMs"},
      {two(pbm_xor, grey, bitmap), "Arguments to PBM-XOR are not matching PBMs"},
      {one(pbm_not, grey), "Argument to PBM-NOT is not a PBM"},
      {two(pgm_absolute_difference, grey, "#(PGM #F 100 #(#(1 2)))"),
       "Arguments to PGM-ABSOLUTE-DIFFERENCE are not matching PGMs"},
      {two(pgm_absolute_difference, grey, "#(PGM #T 255 #(#(1 2)))"),
       "Arguments to PGM-ABSOLUTE-DIFFERENCE are not matching PGMs"},
      {two(pgm_absolute_difference, grey, "#(PGM #F 255 #(#(1 2) #(3 4)))"),
       "Arguments to PGM-ABSOLUTE-DIFFERENCE are not matching PGMs"},
      {one(empty_pnm_p, "#(1 2 3)"), "Argument to EMPTY-PNM? is not a PNM"},
      {one(pbm_to_pgm, grey), "Argument to PBM->PGM is not a PBM"},
      {one(pbm_to_ppm, grey), "Argument to PBM->PGM is not a PBM"},
      {one(pgm_to_ppm, colour), "Argument to PGM->PPM is not a PGM"},
      {one(ppm_to_pgm, grey), "Argument to PPM->PGM is not a PPM"},
      {[=] { pgm_to_pbm(rd(colour), Value(1)); }, "Argument to PGM->PBM is not a PGM"},
      {[=] { ppm_to_pbm(rd(grey), Value(1)); }, "Argument to PPM->PGM is not a PPM"},
      {two(overlay_pbm_on_pnm, grey, grey), "Arguments to OVERLAY-PBM-ON-PNM are not a matching PBM and PNM"},
      {two(overlay_pbm_on_pnm, bitmap, "3"), "Arguments to OVERLAY-PBM-ON-PNM are not a matching PBM and PNM"},
      {two(overlay_pbm_on_pnm, raw_bitmap, grey), "Arguments to OVERLAY-PBM-ON-PNM are not a matching PBM and PNM"},
      {two(overlay_pbm_on_pnm, bitmap, "#(PGM #F 255 #(#(1 2 3)))"),
       "Arguments to OVERLAY-PBM-ON-PNM are not a matching PBM and PNM"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(c.call(), testing::ExitedWithCode(255), exact_text(std::string("imagetest: ") + c.text + "\n"))
        << c.text;
}

// A bad stripe ends with status 1, as run-time errors do, and not with the 255 of a panic. With
// width 3, a stripe of 4 is the first one too wide.
TEST(PlanesDeathTest, AStripeWiderThanTheImageIsARunTimeError) {
  EXPECT_EXIT(pbm_left_vertical_stripe(Value(3), Value(1), Value(4)), testing::ExitedWithCode(1),
              "Index is not in bounds");
  EXPECT_EXIT(pbm_left_vertical_stripe(Value(3), Value(1), Value(-1)), testing::ExitedWithCode(1),
              "Index is not in bounds");
}

// The raw flag of constant images decides what can be written: raw bitmaps are refused, while a
// raw grey image goes out as P5.
TEST(PlanesDeathTest, ConstantImagesAreWrittenRaw) {
  as_program();
  ScratchDir dir;
  EXPECT_EXIT(write_pnm(pbm_constant(Value(2), Value(2), kTrue), dir.path("c")), testing::ExitedWithCode(255),
              exact_text("imagetest: Cannot (yet) write a raw pbm image\n"));
  EXPECT_EXIT(write_pnm(pbm_left_vertical_stripe(Value(2), Value(2), Value(1)), dir.path("s")),
              testing::ExitedWithCode(255), exact_text("imagetest: Cannot (yet) write a raw pbm image\n"));
  write_pnm(pgm_constant(Value(2), Value(1), Value(7)), dir.path("g"));
  EXPECT_EQ(slurp(dir.path("g.pgm")), "P5\n2 1\n255\n\x07\x07");
  // The children share this directory, so a file left behind by either refused bitmap would be
  // listed here too.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"g.pgm"});
}

}  // namespace
}  // namespace imagetest
