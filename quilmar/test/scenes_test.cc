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
#include "core/printer.h"
#include "core/reader.h"
#include "examples/example_scene.h"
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
  // dir/name, runs the program and returns the events text.
  std::string events_of(const std::string& name, const PolygonMovie& movie, const Value& colours,
                        const std::vector<std::string>& options = {}) {
    std::string base = dir_ + "/" + name;
    write_object_to_file(polygon_movie_to_value(movie), base + ".polygon-movie");
    if (colours.truthy()) write_object_to_file(colours, base + ".colours");
    marlib::MovieModels chosen = marlib::movie_models(movie);
    for (std::size_t t = 0; t < movie.size(); ++t)
      write_object_to_file(marlib::model_file_value(movie[t], chosen[t]),
                           base + "-" + std::to_string(t) + "-most-preferred-model.kgp");
    std::vector<std::string> args = options;
    args.push_back(base);
    EXPECT_EQ(run_quilmar(args).status, 0);
    return slurp(base + "-events.text");
  }
  std::string dir_;
};

const Polygon table = upright_box(40, 190, 280, 220);

// A hand whose right edge is at x and whose top is 10 above the block's top.
Polygon hand(int right, int block_top) { return upright_box(right - 30, block_top - 10, right, block_top + 20); }
Polygon block(int left, int top) { return upright_box(left, top, left + 40, top + 30); }

TEST_F(Scenes, NothingHappens) {
  PolygonMovie movie;
  for (int t = 0; t < 8; ++t) movie.push_back({upright_box(60, 40, 90, 70), block(140, 160), table});
  // Without a colours file the objects are A, B, C.  The free hand is held
  // up by nothing the scene shows, so it is grounded and supported by
  // nothing; the block rests on the table throughout.
  EXPECT_EQ(events_of("still", movie, kFalse),
            "\n"
            "(SUPPORTED? B)@{[[0:8])}\n"
            "(SUPPORTS? C B)@{[[0:8])}\n"
            "(CONTACTS? B C)@{[[0:8])}\n");
}

TEST_F(Scenes, PickUpOnly) {
  // The hand comes from the left, lifts the block and keeps it up.
  const int right[] = {110, 125, 140, 140, 140, 140, 140, 140, 140, 140};
  const int top[] = {160, 160, 160, 160, 150, 140, 130, 120, 120, 120};
  PolygonMovie movie;
  for (int t = 0; t < 10; ++t) movie.push_back({hand(right[t], top[t]), block(140, top[t]), table});
  Value colours = read_from_string("#(MOVING RED BLUE)");
  std::string text = events_of("pick-up", movie, colours);
  EXPECT_EQ(text.substr(0, text.find("\n\n") + 2),
            "(PICK-UP MOVING RED BLUE)@{[[0,1],[4,10])}\n\n");
  EXPECT_NE(text.find("(ATTACHED? MOVING RED)@{"), std::string::npos) << text;
  EXPECT_EQ(text.find("PUT-DOWN"), std::string::npos) << text;
}

TEST_F(Scenes, PutDownOnly) {
  // The block starts held up, is lowered onto the table, and the hand leaves.
  const int right[] = {140, 140, 140, 140, 140, 140, 140, 125, 110, 95};
  const int top[] = {120, 120, 130, 140, 150, 160, 160, 160, 160, 160};
  PolygonMovie movie;
  for (int t = 0; t < 10; ++t) movie.push_back({hand(right[t], top[t]), block(140, top[t]), table});
  std::string text = events_of("put-down", movie, kFalse);
  EXPECT_EQ(text.substr(0, text.find("\n\n") + 2), "(PUT-DOWN A B C)@{[[0,5],[7,10])}\n\n");
  EXPECT_EQ(text.find("PICK-UP"), std::string::npos) << text;
}

TEST_F(Scenes, MoveFromOneTableToAnother) {
  const Polygon left_table = upright_box(20, 190, 130, 220);
  const Polygon right_table = upright_box(190, 190, 300, 220);
  // The hand comes to the block on the left table, carries it up, across
  // and down onto the right one, and goes away.
  const int hand_right[] = {30, 45, 60, 60, 60, 60, 80, 100, 120, 140, 160, 180, 200, 200, 200, 200, 200, 185, 170};
  const int block_left[] = {60, 60, 60, 60, 60, 60, 80, 100, 120, 140, 160, 180, 200, 200, 200, 200, 200, 200, 200};
  const int block_top[] = {160, 160, 160, 150, 140, 130, 120, 120, 120, 120, 120, 120, 120, 130, 140, 150, 160, 160, 160};
  PolygonMovie movie;
  for (int t = 0; t < 19; ++t)
    movie.push_back({hand(hand_right[t], block_top[t]), block(block_left[t], block_top[t]), left_table,
                     right_table});
  Value colours = read_from_string("#(MOVING RED BLUE YELLOW)");
  std::string text = events_of("move", movie, colours);
  EXPECT_NE(text.find("(MOVE MOVING RED BLUE YELLOW)@{"), std::string::npos) << text;
  EXPECT_NE(text.find("(PICK-UP MOVING RED BLUE)@{"), std::string::npos) << text;
  EXPECT_NE(text.find("(PUT-DOWN MOVING RED YELLOW)@{"), std::string::npos) << text;
  EXPECT_EQ(text.find("(MOVE MOVING RED YELLOW BLUE)"), std::string::npos) << text;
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
  marlib::MovieModels chosen = marlib::movie_models(movie);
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
