// Sample planes and the value form of the image records.
#include "images/image.h"

#include <gtest/gtest.h>

#include "images/test/value_text.h"

namespace imagetest {
namespace {

TEST(Plane, NewPlanesHoldZeroOfTheirKind) {
  EXPECT_EQ(w(Plane(2, 3, SampleKind::Byte).to_value()), "#(#(0 0 0) #(0 0 0))");
  EXPECT_EQ(w(Plane(1, 2, SampleKind::Bit).to_value()), "#(#(#F #F))");
  EXPECT_EQ(w(Plane(1, 2, SampleKind::Real).to_value()), "#(#(0. 0.))");
  // A plane of any values starts with the integer 0, not the real 0. of a Real plane.
  EXPECT_EQ(w(Plane(1, 1, SampleKind::Any).to_value()), "#(#(0))");
  Plane p(480, 640, SampleKind::Byte);
  EXPECT_EQ(p.height(), 480);
  EXPECT_EQ(p.width(), 640);
  // The size counts samples, not bytes or rows.
  EXPECT_EQ(p.size(), 640u * 480u);
}

TEST(Plane, SamplesThatDoNotFitWidenThePlaneAndKeepTheirValues) {
  struct Case {
    SampleKind start;
    const char* sample;
    SampleKind after;
    const char* text;
  };
  // An integer outside 0 to 255 turns a Byte plane into Int, and a sample that no narrower kind
  // can hold exactly turns the plane into Any. Nothing is converted to fit: the integer 3 does not
  // become 3. in a Real plane, and 0 does not become #F in a Bit plane.
  const Case cases[] = {
      {SampleKind::Byte, "255", SampleKind::Byte, "#(#(0 255))"},
      {SampleKind::Byte, "256", SampleKind::Int, "#(#(0 256))"},
      {SampleKind::Byte, "-1", SampleKind::Int, "#(#(0 -1))"},
      {SampleKind::Byte, "2.5", SampleKind::Any, "#(#(0 2.5))"},
      {SampleKind::Int, "#T", SampleKind::Any, "#(#(0 #T))"},
      {SampleKind::Real, "3", SampleKind::Any, "#(#(0. 3))"},
      {SampleKind::Real, "3.", SampleKind::Real, "#(#(0. 3.))"},
      {SampleKind::Bit, "#T", SampleKind::Bit, "#(#(#F #T))"},
      {SampleKind::Bit, "0", SampleKind::Any, "#(#(#F 0))"},
      {SampleKind::Byte, "FOO", SampleKind::Any, "#(#(0 FOO))"},
  };
  for (const Case& c : cases) {
    // Only the second cell is set. The first shows that the zero of the starting kind keeps its
    // form after widening, such as #F beside a 0.
    Plane p(1, 2, c.start);
    p.set(0, 1, rd(c.sample));
    EXPECT_EQ(p.kind(), c.after) << c.sample;
    EXPECT_EQ(w(p.to_value()), c.text) << c.sample;
  }
}

TEST(Plane, TypedSettersWidenLikeValues) {
  Plane p(1, 3, SampleKind::Byte);
  p.set_integer(0, 0, 7);
  EXPECT_EQ(p.kind(), SampleKind::Byte);
  p.set_integer(0, 1, 100000);
  EXPECT_EQ(p.kind(), SampleKind::Int);
  // An Int plane goes to Any and not to Real, so the 7 and 100000 already stored stay integers and
  // print without a point.
  p.set_real(0, 2, 0.5);
  EXPECT_EQ(p.kind(), SampleKind::Any);
  EXPECT_EQ(w(p.to_value()), "#(#(7 100000 0.5))");
  EXPECT_EQ(p.integer(0, 1), 100000);
  EXPECT_DOUBLE_EQ(p.real(0, 2), 0.5);

  Plane r(1, 2, SampleKind::Real);
  r.set_real(0, 0, 1.25);
  EXPECT_EQ(r.kind(), SampleKind::Real);
  // reals() gives direct access to the samples as doubles, used here while the plane is still of
  // kind Real.
  EXPECT_DOUBLE_EQ(r.reals()[0], 1.25);
}

TEST(Plane, TruthOfACellIsTheValueRuntimes) {
  // Only #F and the empty list count as false. The number 0 and a symbol are true, unlike in C.
  Plane p = Plane::from_value(rd("#(#(#F () 0 #T FOO))"), "TEST");
  EXPECT_FALSE(p.bit(0, 0));
  EXPECT_FALSE(p.bit(0, 1));
  EXPECT_TRUE(p.bit(0, 2));
  EXPECT_TRUE(p.bit(0, 3));
  EXPECT_TRUE(p.bit(0, 4));
  EXPECT_TRUE(Plane(1, 1, SampleKind::Byte).bit(0, 0));  // the number 0 is true
}

TEST(Plane, CopiesShareUntilCopied) {
  Plane a(2, 2, SampleKind::Byte);
  // Copying a Plane copies a handle to the same samples. Code that needs independent samples must
  // call copy(), as the next line does.
  Plane shared = a;
  Plane copied = a.copy();
  a.set_integer(1, 1, 9);
  EXPECT_TRUE(shared.shares(a));
  EXPECT_FALSE(copied.shares(a));
  EXPECT_EQ(shared.integer(1, 1), 9);
  EXPECT_EQ(copied.integer(1, 1), 0);
  // Widening through one handle is seen through the other.
  a.set_integer(0, 0, 1000);
  // The kind belongs to the shared samples and not to the handle, so a kind read earlier may be
  // out of date after a write through another handle.
  EXPECT_EQ(shared.kind(), SampleKind::Int);
  EXPECT_EQ(shared.integer(0, 0), 1000);
}

TEST(Plane, FromValueChoosesTheNarrowestKind) {
  struct Case {
    const char* matrix;
    SampleKind kind;
  };
  // The kind is the narrowest that keeps every sample as written. A mix of 1 and 2. therefore
  // becomes Any, since Real would turn the 1 into 1., and a matrix without samples is Byte.
  const Case cases[] = {
      {"#(#(0 255) #(1 2))", SampleKind::Byte}, {"#(#(0 256))", SampleKind::Int},
      {"#(#(#T #F))", SampleKind::Bit},         {"#(#(1.5 2.))", SampleKind::Real},
      {"#(#(1 2.))", SampleKind::Any},          {"#()", SampleKind::Byte},
  };
  for (const Case& c : cases) {
    Plane p = Plane::from_value(rd(c.matrix), "TEST");
    EXPECT_EQ(p.kind(), c.kind) << c.matrix;
    // Printing the plane gives back the exact text it was read from, so the choice of kind loses
    // nothing.
    EXPECT_EQ(w(p.to_value()), c.matrix);
  }
}

TEST(PlaneDeathTest, BadIndicesSizesAndMatricesAreRunTimeErrors) {
  Plane p(2, 3, SampleKind::Byte);
  // Rows run from 0 to 1 here, so 2 is the first bad index. The message names the index at fault.
  EXPECT_EXIT(p.at(2, 0), testing::ExitedWithCode(1), "Index is not in bounds: 2");
  EXPECT_EXIT(p.set_integer(0, -1, 1), testing::ExitedWithCode(1), "Index is not in bounds: -1");
  EXPECT_EXIT(Plane(-1, 3), testing::ExitedWithCode(1), "Invalid matrix size: -1 x 3");
  EXPECT_EXIT(Plane::from_value(rd("#(#(1 2) #(3))"), "TEST"), testing::ExitedWithCode(1),
              "TEST Rows of unequal length");
  EXPECT_EXIT(Plane::from_value(rd("(1 2)"), "TEST"), testing::ExitedWithCode(1), "TEST Argument is not a matrix");
  // A symbol is a valid sample in a plane of kind Any. The error comes only when the cell is asked
  // for as an integer.
  Plane q = Plane::from_value(rd("#(#(FOO))"), "TEST");
  EXPECT_EXIT(q.integer(0, 0), testing::ExitedWithCode(1), "Argument is not an INTEGER: FOO");
}

TEST(ImageValue, RecordsAreVectorsHeadedByTheirTypeSymbol) {
  Plane grey = Plane::from_value(rd("#(#(1 2 3) #(4 5 6))"), "TEST");
  EXPECT_EQ(w(to_value(Pgm{true, 255, grey})), "#(PGM #T 255 #(#(1 2 3) #(4 5 6)))");
  EXPECT_EQ(w(to_value(Pbm{false, Plane::from_value(rd("#(#(#T #F))"), "TEST")})), "#(PBM #F #(#(#T #F)))");
  Ppm c{false, 255, Plane(1, 1), Plane(1, 1), Plane(1, 1)};
  c.green.set_integer(0, 0, 7);
  EXPECT_EQ(w(to_value(c)), "#(PPM #F 255 #(#(0)) #(#(7)) #(#(0)))");

  // Each text goes from value to typed record and back. The PPM has a real sample in one plane
  // only, and the last PGM mixes an integer with a real, and both must keep their forms.
  for (const char* text : {"#(PGM #T 255 #(#(1 2 3) #(4 5 6)))", "#(PBM #F #(#(#T #F) #(#F #F)))",
                           "#(PPM #F 100 #(#(1)) #(#(2)) #(#(3.5)))", "#(PGM #F 65535 #(#(65535 1.5)))"}) {
    Value v = rd(text);
    EXPECT_EQ(w(to_value(image_from_value(v))), text);
    EXPECT_TRUE(pnm_p(v));
  }
}

TEST(ImageValue, OneMatrixInSeveralFieldsIsOneSharedPlane) {
  Value v = rd("#(PPM #T 255 #(#(1 2)) #(#(3 4)) #(#(5 6)))");
  Value grey = rd("#(#(1 2))");
  // The same matrix object goes into all three fields. Sharing follows from that identity, not
  // from equal contents.
  set_ppm_green(v, grey);
  set_ppm_blue(v, grey);
  set_ppm_red(v, grey);
  Ppm c = ppm_from_value(v);
  EXPECT_TRUE(c.red.shares(c.green));
  EXPECT_TRUE(c.red.shares(c.blue));
  // One write through red reaches the other two planes, because all three are handles to the same
  // samples.
  c.red.set_integer(0, 0, 9);
  EXPECT_EQ(c.blue.integer(0, 0), 9);
  // and back: one matrix in the three fields of the record.
  Value back = to_value(c);
  // The printed text would look the same for three equal matrices, so the fields are compared as
  // objects.
  EXPECT_TRUE(ppm_red(back) == ppm_green(back));
  EXPECT_TRUE(ppm_red(back) == ppm_blue(back));
  EXPECT_EQ(w(back), "#(PPM #T 255 #(#(9 2)) #(#(9 2)) #(#(9 2)))");
}

TEST(ImageValue, PredicatesLookAtLengthAndTypeSymbol) {
  struct Case {
    const char* text;
    bool pbm, pgm, ppm;
  };
  // A PBM has 3 elements, a PGM 4 and a PPM 6, and the record must be a vector, not a list. The
  // planes are not examined, so an empty vector passes in their place.
  const Case cases[] = {
      {"#(PBM #F #())", true, false, false},
      {"#(PBM #F #() 1)", false, false, false},
      {"#(PGM #F 255 #())", false, true, false},
      {"#(PPM #F 255 #() #() #())", false, false, true},
      {"(PGM #F 255 #())", false, false, false},
      {"#(pgm #F 255 #())", false, true, false},  // the reader folds case
      {"#(PGX #F 255 #())", false, false, false},
  };
  for (const Case& c : cases) {
    Value v = rd(c.text);
    EXPECT_EQ(pbm_p(v), c.pbm) << c.text;
    EXPECT_EQ(pgm_p(v), c.pgm) << c.text;
    EXPECT_EQ(ppm_p(v), c.ppm) << c.text;
  }
}

TEST(ImageValueDeathTest, AccessorsAndSizesPanicWithTheirOwnNames) {
  as_program();
  Value grey = rd("#(PGM #F 255 #(#(1 2 3)))");
  // Accessors accept only their own kind and panic with status 255 under their own name, even when
  // the record is another valid image.
  EXPECT_EXIT(pgm_maxval(rd("#(PBM #F #())")), testing::ExitedWithCode(255), exact_text("imagetest: PGM-MAXVAL error\n"));
  EXPECT_EXIT(set_pbm_raw_p(grey, kTrue), testing::ExitedWithCode(255),
              exact_text("imagetest: SET-PBM-RAW?! error\n"));
  EXPECT_EXIT(local_set_ppm_blue(grey, kTrue), testing::ExitedWithCode(255),
              exact_text("imagetest: LOCAL-SET-PPM-BLUE! error\n"));
  EXPECT_EXIT(pnm_width(Value(3)), testing::ExitedWithCode(255), exact_text("imagetest: Argument not PNM\n"));
  EXPECT_EXIT(pnm_height(rd("#(PGX #F 255 #())")), testing::ExitedWithCode(255),
              exact_text("imagetest: Argument not PNM\n"));
  EXPECT_EXIT(image_from_value(Value(3)), testing::ExitedWithCode(255), exact_text("imagetest: Argument not PNM\n"));
  // The record passes as a PGM by length and symbol, so the bad maxval is found only in the
  // conversion and ends as a run-time error with status 1.
  EXPECT_EXIT(pgm_from_value(rd("#(PGM #F 2.5 #())")), testing::ExitedWithCode(1), "Argument is not an INTEGER: 2.5");
}

TEST(ImageValue, WidthIsTheFirstRowsLengthAndHeightTheRowCount) {
  EXPECT_EQ(pnm_width(rd("#(PGM #F 255 #(#(1 2 3) #(4 5 6)))")), 3);
  EXPECT_EQ(pnm_height(rd("#(PGM #F 255 #(#(1 2 3) #(4 5 6)))")), 2);
  EXPECT_EQ(pnm_width(rd("#(PBM #F #(#(#T)))")), 1);
  // The green and blue matrices are empty, yet the height is 3: only the first plane is measured.
  EXPECT_EQ(pnm_height(rd("#(PPM #F 255 #(#(1) #(1) #(1)) #() #())")), 3);
  // Plane takes the height before the width, so these are 4 rows of 5 samples.
  Image typed = Ppm{false, 255, Plane(4, 5), Plane(4, 5), Plane(4, 5)};
  EXPECT_EQ(pnm_width(typed), 5);
  EXPECT_EQ(pnm_height(typed), 4);
}

}  // namespace
}  // namespace imagetest
