// PostScript drawings: the page lines, and ghostscript's rendering of them.
#include "models/postscript.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/files.h"
#include "core/reader.h"
#include "models/parameters.h"
#include "stability/stable.h"
#include "test_util.h"

extern char** environ;

namespace marlib {
namespace {

using caldrakit::Num;
using caldrakit::StringOStream;
namespace fs = std::filesystem;

Point ipt(int x, int y) { return Point(Num(x), Num(y)); }
Polygon box(int x0, int y0, int x1, int y1) {
  return {ipt(x0, y0), ipt(x1, y0), ipt(x1, y1), ipt(x0, y1)};
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program with an argument vector; its output goes to `log`.
int run(const std::vector<std::string>& argv, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A grey image as ghostscript renders a page at 72 dpi: row 0 at the top.
struct Raster {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int row) const { return (unsigned char)pixels[std::size_t(row) * width + x]; }
  // The darkest pixel within one pixel of (x, row).
  int darkest_near(int x, int row) const {
    int d = 255;
    for (int r = row - 1; r <= row + 1; ++r)
      for (int c = x - 1; c <= x + 1; ++c)
        if (r >= 0 && r < height && c >= 0 && c < width) d = std::min(d, at(c, r));
    return d;
  }
};

struct PostScriptTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "Caldrakit-models-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Renders the file with ghostscript; fails the test when gs reports an
  // error.
  Raster render(const fs::path& ps) {
    fs::path pgm = dir / "page.pgm", log = dir / "gs.log";
    int status = run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pgmraw", "-r72",
                      "-g320x240", "-sOutputFile=" + pgm.string(), ps.string()},
                     log);
    std::string messages = slurp(log);
    EXPECT_EQ(status, 0) << messages;
    EXPECT_EQ(messages.find("Error"), std::string::npos) << messages;
    Raster r;
    std::string data = slurp(pgm);
    // "P5", then width, height and maxval, each after white space and
    // comment lines, then one white-space byte before the pixels.
    std::size_t at = 0;
    auto next_token = [&]() {
      for (;;) {
        while (at < data.size() && std::isspace((unsigned char)data[at])) ++at;
        if (at < data.size() && data[at] == '#') {
          while (at < data.size() && data[at] != '\n') ++at;
          continue;
        }
        break;
      }
      std::size_t start = at;
      while (at < data.size() && !std::isspace((unsigned char)data[at])) ++at;
      return data.substr(start, at - start);
    };
    EXPECT_EQ(next_token(), "P5");
    r.width = std::stoi(next_token());
    r.height = std::stoi(next_token());
    EXPECT_EQ(next_token(), "255");
    r.pixels = data.substr(at + 1);
    EXPECT_EQ(r.pixels.size(), std::size_t(r.width) * r.height);
    return r;
  }

  // Object 0 a wide block, object 1 a narrower block standing on it.
  PolygonFrame blocks{box(50, 150, 250, 200), box(100, 100, 200, 150)};
};

std::string body(const std::string& file) {
  EXPECT_EQ(file.substr(0, postscript_leader.size()), postscript_leader);
  EXPECT_GE(file.size(), postscript_leader.size() + postscript_trailer.size());
  EXPECT_EQ(file.substr(file.size() - postscript_trailer.size()), postscript_trailer);
  return file.substr(postscript_leader.size(),
                     file.size() - postscript_leader.size() - postscript_trailer.size());
}

const char* const border =
    "1 0 0 0 [] 0 0 240 320 240 Line\n"
    "1 0 0 0 [] 0 320 240 320 0 Line\n"
    "1 0 0 0 [] 0 320 0 0 0 Line\n"
    "1 0 0 0 [] 0 0 0 0 240 Line\n";

TEST_F(PostScriptTest, HeaderAndTrailer) {
  const std::string header =
      "%!PS-Adobe-2.0 EPSF-1.2\n%%DocumentFonts:\n%%Pages: 1\n%%BoundingBox: 0 0 320 240\n"
      "%%EndComments\n";
  EXPECT_EQ(postscript_leader.substr(0, header.size()), header);
  EXPECT_EQ(postscript_trailer, "\nshowpage\n\n%%Trailer\n");
  for (const char* name : {"/Line", "/Arc", "/FilledArc", "/String", "/CenteredString"})
    EXPECT_NE(postscript_leader.find(name), std::string::npos) << name;
}

TEST_F(PostScriptTest, EmptyFrameAndATriangle) {
  polygons_to_postscript({}, (dir / "empty").string());
  EXPECT_EQ(body(slurp(dir / "empty.ps")), border);
  polygons_to_postscript({{ipt(10, 20), ipt(30, 20), ipt(20, 40)}}, (dir / "triangle").string());
  EXPECT_EQ(body(slurp(dir / "triangle.ps")), std::string(border) +
                                                  "1 0 0 0 [] 0 10 220 30 220 Line\n"
                                                  "1 0 0 0 [] 0 30 220 20 200 Line\n"
                                                  "1 0 0 0 [] 0 20 200 10 220 Line\n");
}

TEST_F(PostScriptTest, ExtensionSuppliedOnlyWhenMissing) {
  polygons_to_postscript({}, (dir / "a.eps").string());
  polygons_to_postscript({}, (dir / "a").string());
  EXPECT_TRUE(fs::exists(dir / "a.eps"));
  EXPECT_TRUE(fs::exists(dir / "a.ps"));
  EXPECT_FALSE(fs::exists(dir / "a.eps.ps"));
}

TEST_F(PostScriptTest, DrawingOperations) {
  StringOStream s;
  postscript_draw_circle(s, ipt(10, 20), 10);
  postscript_draw_filled_circle(s, Point(Num(100.0), Num(50.0)), 11);
  postscript_draw_string(s, ipt(53, 63), "0");
  postscript_draw_centered_string(s, ipt(5, 240), "12");
  postscript_draw_bar(s, Point(Num(100.0), Num(50.0)), LineSegment(ipt(50, 50), ipt(150, 50)));
  postscript_draw_line_segment(s, LineSegment(Point(Num(239.5), Num(0.5)), ipt(0, 0)), 2);
  EXPECT_EQ(s.str(),
            "10 220 5 5 0 360 1 0 Arc\n"
            "100. 190. 5 5 0 360 1 0 FilledArc\n"
            "53 177 (0) String\n"
            "5 0 (12) CenteredString\n"
            "3 0 0 0 [] 0 110. 190. 90. 190. Line\n"
            "2 0 0 0 [] 0 239.5 239.5 0 240 Line\n");
}

TEST_F(PostScriptTest, PlacementRules) {
  // The square's bottom edge has its midpoint outside the margin; the next
  // near-horizontal edge in vertex order is the one used.
  Polygon square = box(0, 0, 100, 100);
  Point g = ground_location(square, 320, 240);
  EXPECT_EQ(caldrakit::write_to_string(point_to_value(g)), "#(50 100)");
  // An odd sum halves to a floating-point number.
  Point odd = ground_location({ipt(20, 50), ipt(41, 50), ipt(41, 80)}, 320, 240);
  EXPECT_EQ(caldrakit::write_to_string(point_to_value(odd)), "#(30.5 50)");
  // Exactly 45 degrees qualifies; steeper edges do not; the closing edge is
  // never considered.
  EXPECT_EQ(caldrakit::write_to_string(point_to_value(ground_location({ipt(20, 20), ipt(40, 40), ipt(20, 60)}, 320, 240))),
            "#(30 30)");
  EXPECT_EQ(caldrakit::write_to_string(point_to_value(ground_location({ipt(20, 20), ipt(30, 60), ipt(60, 60)}, 320, 240))),
            "#(45 60)");
  EXPECT_EQ(caldrakit::write_to_string(point_to_value(ground_location({ipt(20, 20), ipt(30, 60), ipt(20, 100)}, 320, 240))),
            "#(25 40)");
  // The image size decides the margin.
  Polygon low = box(100, 235, 200, 100);
  EXPECT_EQ(caldrakit::write_to_string(point_to_value(ground_location(low, 640, 480))), "#(150 235)");
  EXPECT_EQ(caldrakit::write_to_string(point_to_value(ground_location(low, 320, 240))), "#(150 100)");

  EXPECT_EQ(caldrakit::write_to_string(point_to_value(layer_id_location(box(5, 5, 60, 60), 320, 240))),
            "#(60 60)");
  EXPECT_EQ(caldrakit::write_to_string(point_to_value(layer_id_location(box(2, 2, 8, 8), 320, 240))),
            "#(2 2)");
}

TEST(PostScriptDeathTest, BadPathnamesAndPolygons) {
  EXPECT_PANIC(polygons_to_postscript({}, "-"), "Invalid pathname");
  EXPECT_EXIT(polygons_to_postscript({}, "/nonexistent-directory/x"), ::testing::ExitedWithCode(1),
              "^\\*\\*\\*\\*\\* FILENAME->FILE");
  EXPECT_RUNTIME_ERROR(ground_location({ipt(1, 1)}, 320, 240), "VECTOR-REF Index is not in bounds: 1");
  EXPECT_RUNTIME_ERROR(layer_id_location({}, 320, 240), "VECTOR-REF Index is not in bounds: 0");
}

TEST_F(PostScriptTest, ModelMarks) {
  ContactList contacts = all_contacts(blocks, epsilon2, marlib::fast_p);
  ASSERT_EQ(contacts.size(), 2u);
  // Contact 0 at (100, 150) with the top's left edge, contact 1 at
  // (200, 150) with its right edge; l1 is the bottom's top edge.
  KinematicModel m = make_kinematic_model({test::bv("FT"), test::bv("FF")}, test::bv("FF"),
                                          test::bv("FT"), test::bv("TF"), test::bv("TF"));
  kinematic_model_to_postscript(blocks, m, (dir / "model").string(), 320, 240, marlib::current_switches());
  std::string outlines =
      "1 0 0 0 [] 0 50 90 250 90 Line\n1 0 0 0 [] 0 250 90 250 40 Line\n"
      "1 0 0 0 [] 0 250 40 50 40 Line\n1 0 0 0 [] 0 50 40 50 90 Line\n"
      "1 0 0 0 [] 0 100 140 200 140 Line\n1 0 0 0 [] 0 200 140 200 90 Line\n"
      "1 0 0 0 [] 0 200 90 100 90 Line\n1 0 0 0 [] 0 100 90 100 140 Line\n";
  EXPECT_EQ(body(slurp(dir / "model.ps")),
            std::string(border) + outlines +
                "53 87 (0) String\n103 137 (0) String\n"
                // joint-w? alone: filled circle, a bar along each edge
                "100 90 5 5 0 360 1 0 FilledArc\n"
                "3 0 0 0 [] 0 110. 90. 90. 90. Line\n"
                "3 0 0 0 [] 0 100. 100. 100. 80. Line\n"
                // joint-j? alone: open circle, a bar along l1
                "200 90 5 5 0 360 1 0 Arc\n"
                "3 0 0 0 [] 0 210. 90. 190. 90. Line\n"
                // the ground mark under the bottom block's top edge
                "1 0 0 0 [] 0 150 90 150 85 Line\n1 0 0 0 [] 0 147 85 153 85 Line\n"
                "1 0 0 0 [] 0 148 83 152 83 Line\n1 0 0 0 [] 0 149 81 151 81 Line\n");

  KinematicModel n = make_kinematic_model({test::bv("FF"), test::bv("FF")}, test::bv("TT"),
                                          test::bv("FT"), test::bv("FT"), test::bv("FF"));
  kinematic_model_to_postscript(blocks, n, (dir / "other").string(), 320, 240, marlib::current_switches());
  EXPECT_EQ(body(slurp(dir / "other.ps")),
            std::string(border) + outlines +
                "53 87 (0) String\n103 137 (1) String\n"
                // joint-i? alone: open circle, a bar along l2
                "100 90 5 5 0 360 1 0 Arc\n"
                "3 0 0 0 [] 0 100. 100. 100. 80. Line\n"
                // all three: filled circle only
                "200 90 5 5 0 360 1 0 FilledArc\n");

  // Every flag false, nothing grounded: border, outlines and layer numbers.
  KinematicModel none = make_kinematic_model({test::bv("FF"), test::bv("FF")}, test::bv("FF"),
                                             test::bv("FF"), test::bv("FF"), test::bv("FF"));
  kinematic_model_to_postscript(blocks, none, (dir / "none").string(), 320, 240, marlib::current_switches());
  EXPECT_EQ(body(slurp(dir / "none.ps")),
            std::string(border) + outlines + "53 87 (0) String\n103 137 (1) String\n");

  Raster r = render(dir / "model.ps");
  EXPECT_LT(r.at(101, 152), 128);  // inside the filled circle, off every line
  EXPECT_EQ(r.at(201, 152), 255);  // inside the open one
  EXPECT_LT(r.darkest_near(200, 155), 128);  // the open circle's rim
  EXPECT_LT(r.darkest_near(150, 159), 128);  // the ground mark's last stroke
  render(dir / "other.ps");
}

TEST_F(PostScriptTest, GhostscriptDrawsThePolygonsWhereTheyAre) {
  polygons_to_postscript(blocks, (dir / "blocks").string());
  Raster r = render(dir / "blocks.ps");
  ASSERT_EQ(r.width, 320);
  ASSERT_EQ(r.height, 240);
  // Image rows are page rows from the top, so image points land where they
  // were: the outline of each block is dark, inside and outside are white.
  struct Probe {
    int x, row;
    bool dark;
  } probes[] = {
      {150, 100, true},  {150, 150, true}, {100, 125, true}, {200, 125, true},  // top block
      {50, 175, true},   {250, 175, true}, {150, 200, true},                     // bottom block
      {150, 125, false}, {150, 175, false}, {30, 30, false},  {290, 220, false},
      {1, 120, true},    {318, 120, true}, {160, 1, true},    {160, 238, true},  // border
  };
  for (const auto& p : probes) {
    if (p.dark)
      EXPECT_LT(r.darkest_near(p.x, p.row), 128) << p.x << "," << p.row;
    else
      EXPECT_EQ(r.darkest_near(p.x, p.row), 255) << p.x << "," << p.row;
  }
}

TEST_F(PostScriptTest, EveryPrologueProcedureRenders) {
  call_with_postscript_file((dir / "procedures").string(), [](OStream& port) {
    port.put("2 1 1 0 [4 2] 0 20 20 120 60 Line\n");  // both arrowheads, dashed
    port.put("1 1 0 0 [] 0 200 200 200 200 Line\n");  // an arrowhead of no direction
    port.put("160 120 40 20 0 270 2 0 Arc\n");
    port.put("60 180 10 30 0 360 1 0.5 FilledArc\n");
    port.put("160 30 (123) CenteredString\n");
    port.put("10 10 (45) String\n");
  });
  Raster r = render(dir / "procedures.ps");
  EXPECT_LT(r.darkest_near(60, 240 - 180), 200);  // the grey filled ellipse
  EXPECT_LT(r.darkest_near(200, 120), 128);       // the arc's right end, at 0 degrees
}

TEST_F(PostScriptTest, EllipseMovieAndHullDrawings) {
  caldrakit::write_object_to_file(
      caldrakit::read_from_string("#(() (#(ELLIPSE 160 120 0. 40 20) #(ELLIPSE 60 60 1.5 10 5)))"),
      (dir / "run.ellipse-movie").string());
  ellipse_movie_to_postscript((dir / "run.avi").string(), Value(1));
  std::string track = body(slurp(dir / "run-1-track.ps"));
  std::size_t lines = 0;
  for (char c : track) lines += c == '\n';
  EXPECT_EQ(lines, 4u + 36u + 36u);
  // The first ellipse's first line, from point 1 to point 0 = (x0 - b sin t0,
  // y0 + b cos t0), drawn with thickness 1; the second with thickness 2.
  EXPECT_EQ(track.substr(std::strlen(border), 6), "1 0 0 ");
  EXPECT_NE(track.find("160. 100. Line\n"), std::string::npos);
  EXPECT_NE(track.find("\n2 0 0 0 [] 0 "), std::string::npos);
  Raster r = render(dir / "run-1-track.ps");
  EXPECT_LT(r.darkest_near(200, 120), 128);  // the end of the first ellipse's a axis
  EXPECT_EQ(r.darkest_near(160, 120), 255);  // its centre

  caldrakit::write_object_to_file(
      caldrakit::read_from_string("#(#((#(10 10) #(50 10) #(30 20) #(50 50) #(10 50))))"),
      (dir / "run.spm").string());
  spm_hull_to_postscript((dir / "run.avi").string(), Value(0));
  std::string hull = body(slurp(dir / "run-0-hull.ps"));
  lines = 0;
  for (char c : hull) lines += c == '\n';
  EXPECT_EQ(lines, 4u + 4u);  // the inner point is no corner
  render(dir / "run-0-hull.ps");
}

TEST(PostScriptDeathTest, FramesOutsideTheFile) {
  std::string t = (fs::temp_directory_path() / "Caldrakit-models-frames-XXXXXX").string();
  ASSERT_NE(mkdtemp(t.data()), nullptr);
  fs::path d = t;
  caldrakit::write_object_to_file(caldrakit::read_from_string("#(())"), (d / "m.ellipse-movie").string());
  caldrakit::write_object_to_file(caldrakit::read_from_string("(1 2)"), (d / "n.ellipse-movie").string());
  EXPECT_RUNTIME_ERROR(ellipse_movie_to_postscript((d / "m").string(), Value(3)),
                       "VECTOR-REF Index is not in bounds: 3");
  EXPECT_RUNTIME_ERROR(ellipse_movie_to_postscript((d / "m").string(), Value(0.5)),
                       "INTEGER Argument is not an INTEGER: 0.5");
  EXPECT_RUNTIME_ERROR(ellipse_movie_to_postscript((d / "n").string(), Value(0)),
                       "VECTOR-REF Argument is not a VECTOR: (1 2)");
  fs::remove_all(d);
}

}  // namespace
}  // namespace marlib
