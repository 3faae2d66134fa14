/*
 * Checks what is built on the ratio region search: splitting an image into regions, the helpers
 * for components, costs and outlines, and the writing of DIMACS flow files. The image tests share
 * one 8 × 8 grid and follow the printed lines in order, each check of a search returning the index
 * where the next begins. The results of the library and native forms are compared with each other
 * as well as with figures worked out by hand. DIMACS files are written to a scratch directory and
 * solved by Boost, whose flow must match the expected one or that of PreflowPush.
 */
#include "regions/segmentation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "core/files.h"
#include "regions/capacities.h"
#include "regions/test/boost_flow.h"
#include "regions/test/grids.h"

namespace {

using namespace regions_test;
using marlib::RatioRegionForm;

// A scratch directory of the test's own, removed with its files.
struct Scratch {
  std::string dir;
  Scratch() {
    // mkdtemp overwrites the X's in place, so the name must be a writable array and not a string
    // literal.
    char name[] = "/tmp/regions-test-XXXXXX";
    dir = mkdtemp(name);
  }
  // Runs when the test's scope is left, also after a fatal check. A death test's child ends
  // through exit, which does not destroy the test's locals, so it leaves the parent's directory in
  // place.
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

// A file that cannot be opened yields an empty string, so a missing file shows up as a failed
// comparison.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One step of a search as printed: the search line and the run's flow.
struct Step {
  // These are the values before the run's outcome is known, so v is v_max + 2^lg_v: the step {7,
  // 256, 384} has 256 + 128 = 384.
  std::int64_t lg_v, v_max, v, flow;
};

// Checks the lines of one search from `at`: its steps, the V-MAX line and
// the final run; returns the index after them.
std::size_t expect_search(const std::vector<std::string>& lines, std::size_t at, const std::vector<Step>& steps,
                          std::int64_t v_max, std::int64_t final_flow) {
  // Each run takes two lines, its heading and its counters. Lines are read with at(), so a text
  // that is too short throws and fails the test instead of reading past the end.
  for (const Step& s : steps) {
    EXPECT_EQ(lines.at(at), "LG-V=" + std::to_string(s.lg_v) + ", V-MAX=" + std::to_string(s.v_max) +
                                ", V=" + std::to_string(s.v));
    EXPECT_TRUE(counters_line_with_flow(lines.at(at + 1), s.flow)) << lines.at(at + 1) << " (want " << s.flow << ")";
    at += 2;
  }
  EXPECT_EQ(lines.at(at), "V-MAX=" + std::to_string(v_max));
  EXPECT_TRUE(counters_line_with_flow(lines.at(at + 1), final_flow)) << lines.at(at + 1);
  return at + 2;
}

// The test image: green in rows and columns 2..5 of 8, red elsewhere, with
// the equal-colour capacities and unit weights.
RatioGrid test_image_grid() {
  // The expected flows below fit an edge of 128 between cells of one colour and 1 between green
  // and red, so cutting along the colour boundary costs 16.
  caldrakit::Ppm img = marlib::n_by_n_ppm(8);
  marlib::IntMatrix weights{8, 8, std::vector<std::int64_t>(64, 1)};
  return marlib::make_ratio_grid(marlib::c_right_fake(img), marlib::c_down_fake(img), weights);
}

CellMask square(int n, int from, int to) {
  CellMask m(std::size_t(n * n), 0);
  for (int i = from; i <= to; ++i)
    for (int j = from; j <= to; ++j) m[std::size_t(i * n + j)] = 1;
  return m;
}

TEST(RatioRegionComponents, TestImageGivesTheGreenSquare) {
  RatioGrid g = test_image_grid();
  for (RatioRegionForm form : {RatioRegionForm::Library, RatioRegionForm::Native}) {
    caldrakit::StringOStream out;
    std::vector<CellMask> parts = marlib::ratio_region_components(g, 3, form, out);
    std::vector<std::string> lines = lines_of(out.str());
    // With the square cut out the flow is 48V + 16: 400, 208 and 112 at V = 8, 4 and 2. At V = 1
    // that equals the 64 of cutting nothing, and a tie counts as empty, so V-MAX becomes 1 and the
    // final run repeats V = 2.
    std::size_t end = expect_search(lines, 0, {{3, 0, 8, 400}, {2, 0, 4, 208}, {1, 0, 2, 112}, {0, 0, 1, 64}}, 1, 112);
    EXPECT_EQ(end, lines.size());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], square(8, 2, 5));
  }
}

TEST(RecursiveRatioRegion, TestImageSplitsIntoSquareAndRing) {
  RatioGrid g = test_image_grid();
  std::string texts[2];
  for (RatioRegionForm form : {RatioRegionForm::Library, RatioRegionForm::Native}) {
    caldrakit::StringOStream out;
    std::vector<CellMask> regions = marlib::recursive_ratio_region(g, 9, caldrakit::Num(0.2), caldrakit::Num(0.5), form, out);
    texts[form == RatioRegionForm::Native] = out.str();
    std::vector<std::string> lines = lines_of(out.str());
    // At V = 512 and 256 the whole 6 × 6 interior is cut out: 28 border cells and 24 edges of 128,
    // so 28 × 512 + 3072 = 17408. From V = 128 down the green square is cheaper: 48 × 128 + 16 =
    // 6160.
    std::size_t at = expect_search(lines, 0,
                                   {{9, 0, 512, 17408},
                                    {8, 0, 256, 10240},
                                    {7, 0, 128, 6160},
                                    {6, 0, 64, 3088},
                                    {5, 0, 32, 1552},
                                    {4, 0, 16, 784},
                                    {3, 0, 8, 400},
                                    {2, 0, 4, 208},
                                    {1, 0, 2, 112},
                                    {0, 0, 1, 64}},
                                   1, 112);
    EXPECT_EQ(lines.at(at++), "Mask: 64, Cut: 16(25%)");
    // Inside the square the 12 outer cells are sources and the inner 2 × 2 block has a boundary of
    // 8 × 128 = 1024. At V = 256, 12 × 256 + 1024 equals 16 × 256, a tie, so V-MAX is 256 and the
    // final flow is 12 × 257 + 1024 = 4108.
    at = expect_search(lines, at,
                       {{9, 0, 512, 7168},
                        {8, 0, 256, 4096},
                        {7, 256, 384, 5632},
                        {6, 256, 320, 4864},
                        {5, 256, 288, 4480},
                        {4, 256, 272, 4288},
                        {3, 256, 264, 4192},
                        {2, 256, 260, 4144},
                        {1, 256, 258, 4120},
                        {0, 256, 257, 4108}},
                       256, 4108);
    EXPECT_EQ(lines.at(at++), "Mask: 16, Cut: 4(25%)");
    // The ring is two cells wide, so only its four inner corner cells have all their neighbours in
    // the mask. Each has a boundary of 4 × 128 = 512: at V = 512 they tie and stay out, at 513
    // they join with flow 44 × 513 + 2048 = 24620.
    at = expect_search(lines, at,
                       {{9, 0, 512, 24576},
                        {8, 512, 768, 35840},
                        {7, 512, 640, 30208},
                        {6, 512, 576, 27392},
                        {5, 512, 544, 25984},
                        {4, 512, 528, 25280},
                        {3, 512, 520, 24928},
                        {2, 512, 516, 24752},
                        {1, 512, 514, 24664},
                        {0, 512, 513, 24620}},
                       512, 24620);
    EXPECT_EQ(lines.at(at++), "Mask: 48, Cut: 4(8%)");
    EXPECT_EQ(at, lines.size());
    // The two later cuts of 4 cells are printed but not carried out: the square and the ring come
    // back whole.
    ASSERT_EQ(regions.size(), 2u);
    CellMask green = square(8, 2, 5), ring(64, 1);
    for (std::size_t c = 0; c < 64; ++c) ring[c] = !green[c];
    EXPECT_EQ(regions[0], green);
    EXPECT_EQ(regions[1], ring);
  }
  // Stronger than the checks in the loop: the pushes, lifts, relabels and waves must agree between
  // the forms too.
  EXPECT_EQ(texts[0], texts[1]);
}

// Through the value operations, as the console calls them: the same lines
// on standard output from both forms, and the same regions.
TEST(RecursiveRatioRegion, ValueFormsAgree) {
  RatioGrid g = test_image_grid();
  Value r = c_right_value(g), d = c_down_value(g), wt = weights_value(g);
  Value lib, native;
  // This entry prints to standard output, hence the capture. The fractions are ordinary numbers
  // here, where the grid version above takes caldrakit::Num.
  std::string a = stdout_of([&] { lib = marlib::recursive_ratio_region(r, d, wt, Value(9), Value(0.2), Value(0.5)); });
  std::string b =
      stdout_of([&] { native = marlib::c_recursive_ratio_region(r, d, wt, Value(9), Value(0.2), Value(0.5)); });
  EXPECT_EQ(a, b);
  EXPECT_EQ(w(lib), w(native));
  // The first region of the list is the green square, 4 × 4 cells.
  EXPECT_EQ(w(marlib::pixel_count(caldrakit::car(lib))), "16");
}

TEST(RecursiveRatioRegion, FractionsThatStopAtOnce) {
  RatioGrid g = test_image_grid();
  caldrakit::StringOStream out;
  // g = 0: one cut, one line, the whole image is the region.
  std::vector<CellMask> whole = marlib::recursive_ratio_region(g, 3, caldrakit::Num(0), caldrakit::Num(0),
                                                               RatioRegionForm::Library, out);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], full_mask(g));
  // The cut of 16 cells is still found and reported, although the result keeps all 64 cells
  // together.
  EXPECT_EQ(lines_of(out.str()).back(), "Mask: 64, Cut: 16(25%)");
  // f > 1 drops the image at once.
  caldrakit::StringOStream quiet;
  EXPECT_TRUE(marlib::recursive_ratio_region(g, 3, caldrakit::Num(1.5), caldrakit::Num(0.5),
                                             RatioRegionForm::Native, quiet)
                  .empty());
  // No text at all means that not even one search was run.
  EXPECT_EQ(quiet.str(), "");
}

TEST(Segmentation, PercentagesRoundHalfUp) {
  struct Case {
    // 1 of 200 is exactly 0.5% and rounds up to 1, while 1 of 201 falls just below and gives 0. 4
    // of 48 is 8.33%, the 8% of the ring above.
    std::int64_t cut, mask, percent;
  } cases[] = {{1, 3, 33}, {2, 3, 67}, {16, 64, 25}, {4, 48, 8}, {1, 200, 1}, {1, 201, 0}, {3, 3, 100}};
  for (const Case& c : cases) EXPECT_EQ(marlib::cut_percentage(c.cut, c.mask), c.percent) << c.cut << "/" << c.mask;
}

TEST(Segmentation, ComponentsAreFourConnectedInRowMajorOrder) {
  // Two blocks touching at a corner, and a lone cell before them.
  Value region = rd("#(#(#F #F #F #T) #(#T #T #F #F) #(#T #T #F #F) #(#F #F #T #T))");
  EXPECT_EQ(w(marlib::connected_components(region)),
            "(#(#(#F #F #F #T) #(#F #F #F #F) #(#F #F #F #F) #(#F #F #F #F)) "
            "#(#(#F #F #F #F) #(#T #T #F #F) #(#T #T #F #F) #(#F #F #F #F)) "
            "#(#(#F #F #F #F) #(#F #F #F #F) #(#F #F #F #F) #(#F #F #T #T)))");
  EXPECT_EQ(w(marlib::pixel_count(region)), "7");
  // A region without cells has no components, so the result is the empty list and not a list with
  // an empty mask.
  EXPECT_EQ(w(marlib::connected_components(rd("#(#(#F #F) #(#F #F))"))), "()");
}

TEST(Segmentation, RegionCosts) {
  // The cost is the capacity across the region's boundary divided by its weight. The centre has 4
  // × 3 / 2 = 6, a corner 2 × 3 / 1 = 6, and two cells of the top row 3 × 3 / 2 = 4.5. The image
  // border costs nothing, so the full image has cost 0.
  Value r = rd("#(#(3 3) #(3 3) #(3 3))"), d = rd("#(#(3 3 3) #(3 3 3))");
  Value wt = rd("#(#(1 1 1) #(1 2 1) #(1 1 1))");
  EXPECT_EQ(w(marlib::ratio_region_cost(r, d, wt, rd("#(#(#F #F #F) #(#F #T #F) #(#F #F #F))"))), "6");
  EXPECT_EQ(w(marlib::ratio_region_cost(r, d, wt, rd("#(#(#T #T #T) #(#T #T #T) #(#T #T #T))"))), "0");
  EXPECT_EQ(w(marlib::ratio_region_cost(r, d, wt, rd("#(#(#T #F #F) #(#F #F #F) #(#F #F #F))"))), "6");
  EXPECT_EQ(w(marlib::ratio_region_cost(r, d, wt, rd("#(#(#T #T #F) #(#F #F #F) #(#F #F #F))"))), "4.5");
  // An empty region has weight 0, and the division ends the program instead of returning a cost.
  EXPECT_EXIT(marlib::ratio_region_cost(r, d, wt, rd("#(#(#F #F #F) #(#F #F #F) #(#F #F #F))")),
              testing::ExitedWithCode(1), "Divisor is equal to 0: 0");
}

TEST(Segmentation, PerimeterPaintsInteriorOutlineCells) {
  Value img = marlib::n_by_n_ppm(Value(6));
  // A 3 × 3 block at rows and columns 1..3 of 6: its outline but not its
  // centre, and nothing on the image border.
  CellMask block(36, 0);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) block[std::size_t(i * 6 + j)] = 1;
  caldrakit::Ppm out = marlib::cuts_to_perimeter({block}, caldrakit::ppm_from_value(img));
  caldrakit::Ppm before = caldrakit::ppm_from_value(img);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      // All cells of the block but (2, 2) have a neighbour outside it. Painted cells get red 255
      // and green 0; the others must keep the colours of the image.
      bool painted = i >= 1 && i <= 3 && j >= 1 && j <= 3 && !(i == 2 && j == 2);
      EXPECT_EQ(out.red.integer(i, j), painted ? 255 : before.red.integer(i, j)) << i << "," << j;
      EXPECT_EQ(out.green.integer(i, j), painted ? 0 : before.green.integer(i, j)) << i << "," << j;
    }
  // The image itself is left alone; a region filling a 3 × 3 image paints nothing.
  EXPECT_EQ(w(img), w(marlib::n_by_n_ppm(Value(6))));
  // The eight outer cells lie on the image border and the centre has all its neighbours in the
  // region, so no cell qualifies.
  Value small = marlib::n_by_n_ppm(Value(3));
  EXPECT_EQ(w(marlib::cuts_to_perimeter(rd("(#(#(#T #T #T) #(#T #T #T) #(#T #T #T)))"), small)), w(small));
}

// ---------------------------------------------------------------------------
// DIMACS files.

TEST(WriteDimacs, TwoByTwoFileJudgedByBoost) {
  Scratch s;
  marlib::write_dimacs(rd("\"" + s.path("t") + "\""), rd("#(#(3) #(4))"), rd("#(#(5 6))"), rd("#(#(1 2) #(3 4))"),
                       Value(10));
  std::string text = slurp(s.path("t.dimacs"));
  // Cells are numbered 1 to 4 by rows, then come source 5 and sink 6. The 16 arcs are one to the
  // sink per cell (V × weight, so 10 × 1 for cell 1), four edges in both directions, and one of
  // 100000000 from the source to each border cell.
  EXPECT_EQ(text,
            "p max 6 16\nn 5 s\nn 6 t\n"
            "a 1 6 10\na 1 2 3\na 1 3 5\n"
            "a 2 6 20\na 2 1 3\na 2 4 6\n"
            "a 3 6 30\na 3 4 4\na 3 1 5\n"
            "a 4 6 40\na 4 3 4\na 4 2 6\n"
            "a 5 3 100000000\na 5 1 100000000\na 5 4 100000000\na 5 2 100000000\n");
  std::istringstream in(text);
  // Each of the four cells is on the border and fed directly by the source, so all sink arcs fill:
  // 10 + 20 + 30 + 40 = 100.
  EXPECT_EQ(dimacs_max_flow(in), 100);
  // An extension is replaced.
  marlib::write_dimacs(rd("\"" + s.path("u.flow") + "\""), rd("#(#(3) #(4))"), rd("#(#(5 6))"),
                       rd("#(#(1 2) #(3 4))"), Value(10));
  EXPECT_EQ(slurp(s.path("u.dimacs")), text);
}

TEST(WriteDimacs, TestImageAtTwo) {
  Scratch s;
  RatioGrid g = test_image_grid();
  marlib::write_dimacs(s.path("img"), g, 2);
  std::string text = slurp(s.path("img.dimacs"));
  std::vector<std::string> lines = lines_of(text);
  ASSERT_GE(lines.size(), 3u);
  // 66 nodes are 64 cells with source and sink. The arcs are 64 to the sink, 2 × 112 between
  // neighbours and 28 from the source to the border, 316 in all.
  EXPECT_EQ(lines[0], "p max 66 316");
  EXPECT_EQ(lines[1], "n 65 s");
  EXPECT_EQ(lines[2], "n 66 t");
  EXPECT_EQ(lines.size(), 3u + 316u);
  std::istringstream in(text);
  // The same 112 that the search tests above expect at V = 2: 48 × 2 + 16.
  EXPECT_EQ(dimacs_max_flow(in), 112);
}

// Our files, read back by Boost's DIMACS reader, have the flow our engine
// finds on the same grid.
TEST(WriteDimacs, RandomGridsReadBackByBoost) {
  Scratch s;
  std::mt19937 rng(4242);
  // Sizes start at 2 because a grid of one row or column is refused. V may be 0, which makes the
  // capacity of each sink arc 0.
  std::uniform_int_distribution<int> size(2, 11), v(0, 30);
  for (int trial = 0; trial < 200; ++trial) {
    RatioGrid g = random_grid(rng, size(rng), size(rng), 20, 5);
    std::int64_t at = v(rng);
    // The same file is written again in each trial, so the reader is opened after the write and
    // closed before the next one.
    marlib::write_dimacs(s.path("r"), g, at);
    std::ifstream in(s.path("r.dimacs"));
    long judged = dimacs_max_flow(in);
    marlib::PreflowPush ours(g, full_mask(g), RatioRegionForm::Native);
    ASSERT_EQ(ours.run(at).flow, judged) << g.rows << "x" << g.cols << " V=" << at;
  }
}

TEST(WriteDimacs, Refusals) {
  Scratch s;
  Value r = rd("#(#(3) #(4))"), d = rd("#(#(5 6))"), wt = rd("#(#(1 2) #(3 4))");
  EXPECT_EXIT(marlib::write_dimacs(rd("\"-\""), r, d, wt, Value(10)), testing::ExitedWithCode(255),
              ": Invalid pathname\n$");
  // The quotes are part of the text, since rd must read it as a string value.
  std::string file = "\"" + s.path("bad") + "\"";
  // A fraction in a capacity or V would make an invalid file.
  EXPECT_EXIT(marlib::write_dimacs(rd(file), rd("#(#(3) #(2.5))"), d, wt, Value(10)), testing::ExitedWithCode(1),
              "Argument is not a non-negative INTEGER: 2\\.5");
  EXPECT_EXIT(marlib::write_dimacs(rd(file), r, d, wt, Value(1.5)), testing::ExitedWithCode(1),
              "Argument is not a non-negative INTEGER: 1\\.5");
  // One row or one column: the arcs would repeat and belie the "p max" line.
  EXPECT_EXIT(marlib::write_dimacs(rd(file), rd("#(#(1 1))"), rd("#()"), rd("#(#(1 1 1))"), Value(1)),
              testing::ExitedWithCode(255),
              ": WRITE-DIMACS: a grid of 1 rows and 3 columns has no DIMACS form; at least 2 of each are needed\n$");
  EXPECT_EXIT(marlib::write_dimacs(rd(file), rd("#(#() #())"), rd("#(#(1))"), rd("#(#(1) #(1))"), Value(1)),
              testing::ExitedWithCode(255), "a grid of 2 rows and 1 columns has no DIMACS form");
  // None of the refused calls above may have created the file: arguments must be checked before it
  // is opened.
  EXPECT_FALSE(caldrakit::can_open_file_for_input_p(s.path("bad.dimacs")));
  // A write that fails is reported, and nothing is left half written.
  ASSERT_EQ(symlink("/dev/full", s.path("full.dimacs").c_str()), 0);
  EXPECT_EXIT(marlib::write_dimacs(s.path("full"), test_image_grid(), 2), testing::ExitedWithCode(1), "WRITE-CHAR");
  // Here the open itself fails, and the message must name the path with its extension added.
  EXPECT_EXIT(marlib::write_dimacs(s.path("no/such/dir/x"), test_image_grid(), 2), testing::ExitedWithCode(1),
              "no/such/dir/x\\.dimacs");
}

}  // namespace
