// The batch program end to end on small scenes: the movie and the models
// that this system's own model search chooses are written as the
// interactive program exports them, the program runs as a process, and the
// whole events text is compared.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "events/expression.h"
#include "events/listing.h"
#include "events/primitives.h"
#include "events/compute_services.h"
#include "examples/example_scene.h"
#include "quilmar/quilmar.h"
#include "quilmar/test/run_quilmar.h"
#include "stability/kinematic.h"

namespace fs = std::filesystem;
using namespace caldrakit;
using marlib::upright_box;

namespace {

using namespace quilmar_test;

class Scenes : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/quilmar-scenes-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the movie, its chosen models and (when given) its colours under
  // dir/name and returns the base.
  std::string write_scene(const std::string& name, const PolygonMovie& movie, const Value& colours) {
    std::string base = dir_ + "/" + name;
    write_object_to_file(polygon_movie_to_value(movie), base + ".polygon-movie");
    if (colours.truthy()) write_object_to_file(colours, base + ".colours");
    marlib::MovieModels chosen = marlib::movie_models(movie, marlib::StabilityOptions{});
    for (std::size_t t = 0; t < movie.size(); ++t)
      write_object_to_file(marlib::model_file_value(movie[t], chosen[t]),
                           base + "-" + std::to_string(t) + "-most-preferred-model.kgp");
    return base;
  }
  // Runs the program on the scene and returns the events text.
  std::string events_of(const std::string& name, const PolygonMovie& movie, const Value& colours,
                        const std::vector<std::string>& options = {}) {
    std::string base = write_scene(name, movie, colours);
    std::vector<std::string> args = options;
    args.push_back(base);
    Outcome r = run_quilmar(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return slurp(base + "-events.text");
  }
  std::string dir_;
};

const Polygon table = upright_box(40, 190, 280, 220);

// A hand whose right edge is at x and whose top is 10 above the block's top.
Polygon hand(int right, int block_top) { return upright_box(right - 30, block_top - 10, right, block_top + 20); }
Polygon block(int left, int top) { return upright_box(left, top, left + 40, top + 30); }

PolygonMovie still_movie() {
  // A free hand held up by nothing the scene shows, a block on the table.
  PolygonMovie movie;
  for (int t = 0; t < 8; ++t) movie.push_back({upright_box(60, 40, 90, 70), block(140, 160), table});
  return movie;
}

PolygonMovie pick_up_only_movie() {
  // The hand comes from the left, lifts the block and keeps it up.
  const int right[] = {110, 125, 140, 140, 140, 140, 140, 140, 140, 140};
  const int top[] = {160, 160, 160, 160, 150, 140, 130, 120, 120, 120};
  PolygonMovie movie;
  for (int t = 0; t < 10; ++t) movie.push_back({hand(right[t], top[t]), block(140, top[t]), table});
  return movie;
}

PolygonMovie put_down_only_movie() {
  // The block starts held up, is lowered onto the table, and the hand leaves.
  const int right[] = {140, 140, 140, 140, 140, 140, 140, 125, 110, 95};
  const int top[] = {120, 120, 130, 140, 150, 160, 160, 160, 160, 160};
  PolygonMovie movie;
  for (int t = 0; t < 10; ++t) movie.push_back({hand(right[t], top[t]), block(140, top[t]), table});
  return movie;
}

PolygonMovie move_movie() {
  // The hand comes to the block on the left table, carries it up, across
  // and down onto the right one, and goes away.
  const Polygon left_table = upright_box(20, 190, 130, 220);
  const Polygon right_table = upright_box(190, 190, 300, 220);
  const int hand_right[] = {30, 45, 60, 60, 60, 60, 80, 100, 120, 140, 160, 180, 200, 200, 200, 200, 200, 185, 170};
  const int block_left[] = {60, 60, 60, 60, 60, 60, 80, 100, 120, 140, 160, 180, 200, 200, 200, 200, 200, 200, 200};
  const int block_top[] = {160, 160, 160, 150, 140, 130, 120, 120, 120, 120, 120, 120, 120, 130, 140, 150, 160, 160, 160};
  PolygonMovie movie;
  for (int t = 0; t < 19; ++t)
    movie.push_back({hand(hand_right[t], block_top[t]), block(block_left[t], block_top[t]), left_table,
                     right_table});
  return movie;
}

struct Scene {
  const char* name;
  PolygonMovie (*movie)();
  const char* colours;  // the colours file, or none
  const char* events;   // the whole events text
};

// Read the intervals with the filter in mind: each relation is averaged over
// a window of two frames either side, cut at the ends of the movie, and a
// tie counts as true.
const Scene scenes[] = {
    // The free hand is held up by nothing the scene shows, so it is
    // grounded and supported by nothing; the block rests on the table
    // throughout.  Without a colours file the objects are A, B, C.
    {"still", still_movie, nullptr,
     "\n"
     "(SUPPORTED? B)@{[[0:8])}\n"
     "(SUPPORTS? C B)@{[[0:8])}\n"
     "(CONTACTS? B C)@{[[0:8])}\n"},
    // Resting until the hand grips the block (attached from frame 1 after
    // the filter), held from frame 4 to the end.
    {"pick-up", pick_up_only_movie, "#(MOVING RED BLUE)",
     "(PICK-UP MOVING RED BLUE)@{[[0,1],[4,10])}\n"
     "\n"
     "(SUPPORTED? MOVING)@{[[1:2])}\n"
     "(SUPPORTED? RED)@{[[0:10])}\n"
     "(SUPPORTS? MOVING RED)@{[[4:10])}\n"
     "(SUPPORTS? RED MOVING)@{[[1:2])}\n"
     "(SUPPORTS? BLUE MOVING)@{[[1:2])}\n"
     "(SUPPORTS? BLUE RED)@{[[0:4])}\n"
     "(CONTACTS? RED BLUE)@{[[0:4])}\n"
     "(ATTACHED? MOVING RED)@{[[1:10])}\n"},
    // Held until frame 5, resting once the hand has let go (frame 7).
    {"put-down", put_down_only_movie, nullptr,
     "(PUT-DOWN A B C)@{[[0,5],[7,10])}\n"
     "\n"
     "(SUPPORTED? B)@{[[0:10])}\n"
     "(SUPPORTS? A B)@{[[0:5])}\n"
     "(SUPPORTS? C B)@{[[5:10])}\n"
     "(CONTACTS? B C)@{[[5:10])}\n"
     "(ATTACHED? A B)@{[[0:7])}\n"},
    // Picked up from the blue table, put down on the yellow one: the move
    // spans both, from the pick-up's start to the put-down's end, and never
    // the other way round.
    {"move", move_movie, "#(MOVING RED BLUE YELLOW)",
     "(PICK-UP MOVING RED BLUE)@{[[0,1],[3,18])}\n"
     "(PUT-DOWN MOVING RED YELLOW)@{[[3,17],[18,19])}\n"
     "(MOVE MOVING RED BLUE YELLOW)@{[[0,1],[18,19])}\n"
     "\n"
     "(SUPPORTED? RED)@{[[0:19])}\n"
     "(SUPPORTS? MOVING RED)@{[[3:18])}\n"
     "(SUPPORTS? BLUE RED)@{[[0:3])}\n"
     "(SUPPORTS? YELLOW RED)@{[[17:19])}\n"
     "(CONTACTS? RED BLUE)@{[[0:3])}\n"
     "(CONTACTS? RED YELLOW)@{[[17:19])}\n"
     "(ATTACHED? MOVING RED)@{[[1:18])}\n"},
    // The bundled example: lifted, held and put back on the same table.
    {"example", marlib::pick_up_movie, "#(MOVING RED BLUE)",
     "(PICK-UP MOVING RED BLUE)@{[[0,1],[5,14])}\n"
     "(PUT-DOWN MOVING RED BLUE)@{[[5,14],[17,20])}\n"
     "\n"
     "(SUPPORTED? MOVING)@{[[1:5]), [[14:17])}\n"
     "(SUPPORTED? RED)@{[[0:20])}\n"
     "(SUPPORTS? MOVING RED)@{[[5:14])}\n"
     "(SUPPORTS? RED MOVING)@{[[1:5]), [[14:17])}\n"
     "(SUPPORTS? BLUE MOVING)@{[[1:5]), [[14:17])}\n"
     "(SUPPORTS? BLUE RED)@{[[0:5]), [[14:20])}\n"
     "(CONTACTS? RED BLUE)@{[[0:5]), [[14:20])}\n"
     "(ATTACHED? MOVING RED)@{[[1:17])}\n"},
};

Value colours_of(const Scene& s) { return s.colours ? read_from_string(s.colours) : kFalse; }

TEST_F(Scenes, WholeEventsText) {
  for (const Scene& s : scenes) EXPECT_EQ(events_of(s.name, s.movie(), colours_of(s)), s.events) << s.name;
}

// Without the shared results and the early stops at empty conjuncts the
// evaluator must give the same listing, byte for byte.
TEST_F(Scenes, ListingWithoutSharingOrEarlyStopsIsTheSame) {
  library_startup();
  marlib::events_startup();
  program = Value("quilmar");
  panic_p = true;
  for (const Scene& s : scenes) {
    std::string base = write_scene(std::string(s.name) + "-plain", s.movie(), colours_of(s));
    ASSERT_EQ(run_quilmar({base}).status, 0) << s.name;
    marlib::QuilmarOptions options = marlib::parse_quilmar_command_line({"quilmar", base});
    marlib::settle_quilmar_parameters(options);
    marlib::read_quilmar_inputs(base);
    marlib::precompute(marlib::StabilityOptions{});
    marlib::evaluation_shortcuts_p = false;
    std::string plain;
    for (const std::string& line :
         marlib::event_listing(marlib::event_tables, marlib::current_switches(), marlib::current_event_switches()))
      plain += line + "\n";
    marlib::evaluation_shortcuts_p = true;
    EXPECT_EQ(plain, slurp(base + "-events.text")) << s.name;
  }
}

TEST_F(Scenes, ColoursNameTheObjects) {
  PolygonMovie movie = marlib::pick_up_movie();
  std::string named = events_of("named", movie, marlib::pick_up_colours());
  std::string lettered = events_of("lettered", movie, kFalse);
  // The same listing, with colour names in place of the letters A, B, C.
  const char* names[] = {"MOVING", "RED", "BLUE"};
  std::string renamed;
  for (std::size_t i = 0; i < lettered.size(); ++i) {
    char c = lettered[i];
    bool word = c >= 'A' && c <= 'C' && i > 0 && lettered[i - 1] == ' ' && i + 1 < lettered.size() &&
                (lettered[i + 1] == ' ' || lettered[i + 1] == ')');
    if (word)
      renamed += names[c - 'A'];
    else
      renamed += c;
  }
  EXPECT_EQ(named, renamed);
}

TEST(Example, BundledModelFilesAreWhatTheSearchChooses) {
  std::string base = std::string(QUILMAR_EXAMPLES) + "/pick-up/pick-up";
  PolygonMovie movie = polygon_movie_from_value(read_object_from_file(base + ".polygon-movie"));
  ASSERT_EQ(write_to_string(polygon_movie_to_value(movie)),
            write_to_string(polygon_movie_to_value(marlib::pick_up_movie())));
  marlib::MovieModels chosen = marlib::movie_models(movie, marlib::StabilityOptions{});
  for (std::size_t t = 0; t < movie.size(); ++t) {
    std::string file = base + "-" + std::to_string(t) + "-most-preferred-model.kgp";
    StringOStream expected;
    pretty_write(marlib::model_file_value(movie[t], chosen[t]), expected);
    EXPECT_EQ(slurp(file), expected.str() + "\n") << file;
  }
  EXPECT_FALSE(fs::exists(base + "-" + std::to_string(movie.size()) + "-most-preferred-model.kgp"));
  EXPECT_EQ(write_to_string(read_object_from_file(base + ".colours")), "#(MOVING RED BLUE)");
}

TEST(Example, EventsOfTheBundledExample) {
  char templ[] = "/tmp/quilmar-example-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  std::string dir = templ;
  for (const auto& e : fs::directory_iterator(std::string(QUILMAR_EXAMPLES) + "/pick-up"))
    fs::copy_file(e.path(), dir + "/" + e.path().filename().string());
  ASSERT_EQ(run_quilmar({dir + "/pick-up"}).status, 0);
  EXPECT_EQ(slurp(dir + "/pick-up-events.text"),
            slurp(std::string(QUILMAR_EXAMPLES) + "/pick-up-expected-events.text"));
  fs::remove_all(dir);
}

}  // namespace
