// netpbm as the judge of the file forms: what we write, netpbm reads with
// the same samples; what netpbm writes, we read sample for sample.
#include <gtest/gtest.h>

#include <sstream>

#include "images/colour.h"
#include "images/pnm.h"
#include "images/test/test_files.h"
#include "images/test/value_text.h"

namespace imagetest {
namespace {

// netpbm's plain form taken apart by whitespace (an independent reader):
// the magic, width, height, maxval (0 for a bitmap) and the samples.  A
// plain bitmap's digits need not be separated.
struct Plain {
  std::string magic;
  long width = 0, height = 0, maxval = 0;
  std::vector<long> samples;
};

// The header is read with operator>>, which treats blanks and line breaks alike but knows nothing
// of # comments, so the text must hold none. Reading ends at the first token that does not parse;
// a truncated text gives fewer samples, which the tests' comparison of whole vectors then shows.
Plain parse_plain(const std::string& text) {
  std::istringstream in(text);
  Plain p;
  in >> p.magic >> p.width >> p.height;
  if (p.magic != "P1") in >> p.maxval;
  if (p.magic == "P1") {
    // Reading a char at a time splits digits that run together: "0110" gives 0, 1, 1, 0, where a
    // long would take it as one number.
    char c;
    while (in >> c) p.samples.push_back(c - '0');
  } else {
    long v;
    while (in >> v) p.samples.push_back(v);
  }
  return p;
}

// Our image's samples in the order of the plain form (a bitmap's true is 0).
std::vector<long> samples_of(const Image& image) {
  std::vector<long> s;
  if (auto* b = std::get_if<Pbm>(&image)) {
    for (int y = 0; y < b->height(); ++y)
      for (int x = 0; x < b->width(); ++x) s.push_back(b->bitmap.bit(y, x) ? 0 : 1);
  } else if (auto* g = std::get_if<Pgm>(&image)) {
    for (int y = 0; y < g->height(); ++y)
      for (int x = 0; x < g->width(); ++x) s.push_back(g->grey.integer(y, x));
  } else {
    const Ppm& c = std::get<Ppm>(image);
    for (int y = 0; y < c.height(); ++y)
      for (int x = 0; x < c.width(); ++x) {
        // The record keeps three separate planes but the plain form interleaves them, so a pixel
        // gives its red, green and blue before the next column is taken.
        s.push_back(c.red.integer(y, x));
        s.push_back(c.green.integer(y, x));
        s.push_back(c.blue.integer(y, x));
      }
  }
  return s;
}

class Netpbm : public ::testing::Test {
 protected:
  ProgramRun run(const std::vector<std::string>& argv, const std::string& input = "/dev/null") {
    ProgramRun r = run_program(argv, dir_, input);
    // EXPECT only records the failure: the caller still gets the output and goes on with it.
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r;
  }
  // Runs the netpbm program into a file of the scratch directory.
  std::string make(const std::vector<std::string>& argv, const std::string& name) {
    spit(dir_.path(name), run(argv).out);
    return dir_.path(name);
  }
  // gtest builds a new fixture for each test, so no test works in a directory object that another
  // one used.
  ScratchDir dir_;
};

TEST_F(Netpbm, ReadsWhatWeWriteWithTheSameSamples) {
  struct Case {
    const char* image;
    const char* file;
    const char* kind;  // as pamfile names it
    const char* plain_magic;
  };
  // plain_magic is the same for raw and plain files, because pnmtoplainpnm turns either into the
  // plain form. By hand, b.pbm must give the samples 0 1 1 1 0 0, and the three planes of e.ppm
  // give 255 0 0 0 0 255.
  const Case cases[] = {
      {"#(PBM #F #(#(#T #F)))", "a.pbm", "PBM plain, 2 by 1", "P1"},
      {"#(PBM #F #(#(#T #F #F) #(#F #T #T)))", "b.pbm", "PBM plain, 3 by 2", "P1"},
      {"#(PGM #F 255 #(#(1 2 3) #(4 5 6)))", "c.pgm", "PGM plain, 3 by 2  maxval 255", "P2"},
      {"#(PGM #T 255 #(#(1 2 3) #(4 5 6)))", "d.pgm", "PGM raw, 3 by 2  maxval 255", "P2"},
      {"#(PPM #F 255 #(#(255 0)) #(#(0 0)) #(#(0 255)))", "e.ppm", "PPM plain, 2 by 1  maxval 255", "P3"},
      {"#(PPM #T 255 #(#(255 0)) #(#(0 0)) #(#(0 255)))", "f.ppm", "PPM raw, 2 by 1  maxval 255", "P3"},
      {"#(PGM #T 100 #(#(0 50 100)))", "g.pgm", "PGM raw, 3 by 1  maxval 100", "P2"},
  };
  for (const Case& c : cases) {
    Image image = image_from_value(rd(c.image));
    write_pnm(image, dir_.path(c.file));
    EXPECT_NE(run({"pamfile", dir_.path(c.file)}).out.find(c.kind), std::string::npos) << c.image;
    // The samples come back through netpbm and not through read_pnm, which could hide a mistake
    // that our writer and reader share.
    Plain plain = parse_plain(run({"pnmtoplainpnm", dir_.path(c.file)}).out);
    EXPECT_EQ(plain.magic, c.plain_magic) << c.image;
    EXPECT_EQ(plain.width, pnm_width(image));
    EXPECT_EQ(plain.height, pnm_height(image));
    EXPECT_EQ(plain.samples, samples_of(image)) << c.image;
  }
}

TEST_F(Netpbm, ReadsALargerImageOfEverySampleValue) {
  // The 1200 pixels are more than the 256 sample values, so each plane runs through all of them.
  // The factor 7 keeps this true for green, being odd and so without a common factor with 256:
  // pixel 37 gets 259 % 256 = 3.
  Plane r(30, 40), g(30, 40), b(30, 40);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      r.set_integer(y, x, (y * 40 + x) % 256);
      g.set_integer(y, x, (y * 40 + x) * 7 % 256);
      b.set_integer(y, x, 255 - (y * 40 + x) % 256);
    }
  for (bool raw : {true, false}) {
    Image image = Ppm{raw, 255, r, g, b};
    // The name has no suffix here, yet the file is looked for as big.ppm below: write_pnm adds the
    // suffix of the image's kind.
    write_pnm(image, dir_.path("big"));
    Plain plain = parse_plain(run({"pnmtoplainpnm", dir_.path("big.ppm")}).out);
    EXPECT_EQ(plain.samples, samples_of(image));
  }
}

TEST_F(Netpbm, WeReadWhatNetpbmWritesSampleForSample) {
  struct Case {
    std::vector<std::string> argv;
    const char* kind;  // the record we expect
  };
  const std::vector<Case> cases = {
      {{"pgmramp", "-lr", "4", "3"}, "PGM"},
      {{"pgmramp", "-lr", "256", "2"}, "PGM"},
      {{"pgmramp", "-diagonal", "17", "9"}, "PGM"},
      {{"ppmmake", "rgb:ff/80/00", "3", "2"}, "PPM"},
      {{"pgmnoise", "-randomseed=7", "23", "11"}, "PGM"},
      {{"ppmrainbow", "-width=19", "-height=5", "red", "green", "blue"}, "PPM"},
  };
  for (const Case& c : cases) {
    // PGM and PPM cases share this name, so read_pnm has to tell the kind from the contents. The
    // expected samples come from the very file under test, hence no case needs its pixel values
    // spelled out, not even the noise.
    std::string raw = make(c.argv, "netpbm.raw");
    std::string plain_text = run({"pnmtoplainpnm", raw}).out;
    spit(dir_.path("netpbm.plain"), plain_text);
    Plain expected = parse_plain(plain_text);
    for (const std::string& file : {raw, dir_.path("netpbm.plain")}) {
      Image image = read_pnm(file);
      Value v = to_value(image);
      EXPECT_EQ(symbol_name(vector_ref(v, 0)), c.kind) << c.argv[0];
      EXPECT_EQ(pnm_width(image), expected.width) << c.argv[0];
      EXPECT_EQ(pnm_height(image), expected.height) << c.argv[0];
      EXPECT_EQ(samples_of(image), expected.samples) << c.argv[0] << " " << file;
    }
  }
}

// netpbm writes a plain bitmap's digits without separators, 70 to a line.
TEST_F(Netpbm, WeReadNetpbmsPlainBitmapsSampleForSample) {
  // The sizes probe the layout of the digits: 17 is not a multiple of 8, a row of 71 cannot fit on
  // one line of 70 digits, and 1 by 1 is the smallest bitmap.
  const std::vector<std::vector<std::string>> makers = {
      {"pbmmake", "-gray", "17", "5"},
      {"pbmmake", "-black", "71", "2"},
      {"pbmmake", "-white", "1", "1"},
      {"pbmtext", "-builtin", "bdf", "Caldrakit"},
  };
  for (const auto& argv : makers) {
    std::string raw = make(argv, "netpbm.pbm");
    std::string plain_text = run({"pnmtoplainpnm", raw}).out;
    spit(dir_.path("netpbm.plain.pbm"), plain_text);
    Plain expected = parse_plain(plain_text);
    ASSERT_EQ(expected.magic, "P1") << argv[0];
    Image image = read_pnm(dir_.path("netpbm.plain.pbm"));
    // ASSERT leaves the test here, since comparing samples of another kind of image would say
    // nothing about bitmaps.
    ASSERT_TRUE(std::holds_alternative<Pbm>(image)) << argv[0];
    EXPECT_EQ(pnm_width(image), expected.width) << argv[0];
    EXPECT_EQ(pnm_height(image), expected.height) << argv[0];
    EXPECT_EQ(samples_of(image), expected.samples) << argv[0];
    // What we write of it, netpbm reads back as the same bitmap.
    write_pnm(image, dir_.path("ours.pbm"));
    // Comparing the whole text covers the header as well as the digits.
    EXPECT_EQ(run({"pnmtoplainpnm", dir_.path("ours.pbm")}).out, plain_text) << argv[0];
  }
}

TEST_F(Netpbm, AnOrangeFromPpmmakeHasTheHueOfOrange) {
  Ppm orange = std::get<Ppm>(read_pnm(make({"ppmmake", "rgb:ff/80/00", "3", "2"}, "orange.ppm")));
  EXPECT_TRUE(orange.raw);
  EXPECT_EQ(orange.maxval, 255);
  // Row 1, column 2 is the last pixel of the 3 by 2 image. Its samples are 255, 128 and 0, so the
  // hue is 60 * 128 / 255 = 30.1, which comes out as the integer 30.
  EXPECT_EQ(w(rgb_to_hsv(make_vector({orange.red.at(1, 2), orange.green.at(1, 2), orange.blue.at(1, 2)}))),
            "#(30 100 100)");
}

TEST_F(Netpbm, ARawBitmapFromPbmmakeIsRefused) {
  as_program();
  // The file is made before the death test, whose statement runs in a child process and should do
  // nothing but read.
  std::string file = make({"pbmmake", "-white", "3", "2"}, "white.pbm");
  EXPECT_EXIT(read_pnm(file), testing::ExitedWithCode(255),
              exact_text("imagetest: Cannot (yet) read a raw pbm image\n"));
}

TEST_F(Netpbm, ACommentLineInTheHeaderIsARunTimeError) {
  spit(dir_.path("commented.pgm"), "P2\n# made by hand\n2 1\n255\n1 2\n");
  EXPECT_EQ(run({"pamfile", dir_.path("commented.pgm")}).status, 0);  // valid for netpbm
  // The string is a pattern that may match anywhere in the error output. The status is 1, that of
  // a run-time error, and not the 255 of the refusal above.
  EXPECT_EXIT(read_pnm(dir_.path("commented.pgm")), testing::ExitedWithCode(1), "READ");
}

}  // namespace
}  // namespace imagetest
