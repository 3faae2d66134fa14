// The echo pane's editing keys and the calibration's fold, without a
// window: the keys edit the toolkit's input and cursor, a key that cannot
// act ends in the toolkit's abort.
#include <gtest/gtest.h>

#include "core/test/expected_text.h"
#include "ostrel/app.h"
#include "ostrel/calibration.h"
#include "ostrel/commands.h"
#include "ostrel/editing.h"
#include "ostrel/test/help_listing.h"
#include "ostrel/viewer.h"
#include "toolkit/keys.h"
#include "toolkit/event_loop.h"
#include "toolkit/panes.h"

namespace {

using namespace caldrakit;
using caldratest::w;

struct Edit {
  std::string text;
  int position;
  void (*command)();
  std::string after;  // "" with bell: unchanged, the abort rang
  int after_position;
  bool bell;
};

TEST(EchoPane, EditingKeys) {
  const Edit cases[] = {
      {"abc def", 7, ostrel::backward_word_command, "abc def", 4, false},
      {"abc def", 4, ostrel::backward_word_command, "abc def", 0, false},
      {"abc def", 0, ostrel::forward_word_command, "abc def", 3, false},
      {"abc def", 3, ostrel::forward_word_command, "abc def", 7, false},
      {"abc def", 7, ostrel::delete_backward_word_command, "abc ", 4, false},
      {"abc  x", 5, ostrel::backward_word_command, "abc  x", 4, false},
      {"abc  x", 5, ostrel::delete_backward_word_command, "abc x", 4, false},
      {"abc def", 3, ostrel::delete_word_command, "abc", 3, false},
      {"a.b", 0, ostrel::delete_word_command, ".b", 0, false},
      {"abc", 1, ostrel::kill_line_command, "a", 1, false},
      {"abc", 1, ostrel::delete_character_command, "ac", 1, false},
      {"abc", 1, ostrel::delete_backward_character_command, "bc", 0, false},
      {"abc", 1, ostrel::beginning_of_line_command, "abc", 0, false},
      {"abc", 1, ostrel::end_of_line_command, "abc", 3, false},
      {"abc", 1, ostrel::forward_character_command, "abc", 2, false},
      {"abc", 1, ostrel::backward_character_command, "abc", 0, false},
      // At the ends of the text.
      {"abc", 0, ostrel::backward_character_command, "abc", 0, true},
      {"abc", 0, ostrel::delete_backward_character_command, "abc", 0, true},
      {"abc", 0, ostrel::delete_backward_word_command, "abc", 0, true},
      {"abc", 0, ostrel::backward_word_command, "abc", 0, true},
      {"abc", 3, ostrel::delete_character_command, "abc", 3, true},
      {"abc", 3, ostrel::forward_character_command, "abc", 3, true},
      {"abc", 3, ostrel::kill_line_command, "abc", 3, true},
      {"abc", 3, ostrel::delete_word_command, "abc", 3, true},
      {"abc", 3, ostrel::forward_word_command, "abc", 3, true},
  };
  for (const Edit& e : cases) {
    input = e.text;
    input_position = e.position;
    bool aborted = false;
    try {
      e.command();
    } catch (...) {
      aborted = true;
    }
    EXPECT_EQ(aborted, e.bell) << e.text << " at " << e.position;
    EXPECT_EQ(input, e.after) << e.text << " at " << e.position;
    EXPECT_EQ(input_position, e.after_position) << e.text << " at " << e.position;
  }
}

TEST(EchoPane, ReturnSetsThePathnameWithoutItsExtensionAndMinusIsRefused) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"run", "run"}, {"cal.rgby", "cal"}, {"run.v1.x", "run.v1"}, {"", std::nullopt}, {"/d/x.y", "/d/x"},
      {"x.", "x"}, {"/d/a.b.rgby", "/d/a.b"}, {".hidden/run", ".hidden/run"}};
  for (const auto& [text, expected] : cases) {
    ostrel::pathname = "before";
    input = text;
    input_position = int(text.size());
    ostrel::return_command();
    EXPECT_EQ(ostrel::pathname, expected) << text;
    EXPECT_EQ(input, "");
    EXPECT_EQ(input_position, 0);
    EXPECT_EQ(transcript.front().text, text);
  }
  // "-", and names whose base is empty once the commands have stripped
  // their extensions (the files would be named "-0-image.ppm", ".Jpeg"):
  // refused, the pathname kept.
  for (const std::string text : {"-", ".rgby", ".Jpeg", "/d/.rgby", "/d/", "/", ".a.b", "/d/.a.Jpeg", ".."}) {
    ostrel::pathname = "kept";
    message_.clear();
    input = text;
    input_position = int(text.size());
    bool aborted = false;
    try {
      ostrel::return_command();
    } catch (...) {
      aborted = true;
    }
    EXPECT_TRUE(aborted) << text;
    EXPECT_EQ(message_, "Invalid pathname") << text;
    EXPECT_EQ(ostrel::pathname, "kept") << text;
  }
}

TEST(Calibration, BoundsOfThePixelsWidenedByTheStretch) {
  using H = Hsv;
  auto text = [](const std::array<Value, 6>& b) {
    std::string s;
    for (const Value& v : b) s += w(v) + " ";
    return s;
  };
  // No pixel: every bound from the floating start.
  EXPECT_EQ(text(ostrel::calibrated_bounds(false, {}, 10)), "349. 10. 90. 10. 90. 10. ");
  EXPECT_EQ(text(ostrel::calibrated_bounds(true, {}, 10)), "10. 349. 90. 10. 90. 10. ");
  const std::vector<H> green{{140, 50, 40}, {150, 45, 42}, {130, 55, 41}};
  EXPECT_EQ(text(ostrel::calibrated_bounds(false, green, 10)), "120 160 35 65 30 52 ");
  // Red splits at 180; a band without pixels keeps its floating start.
  const std::vector<H> red{{0, 50, 40}, {5, 60, 40}};
  EXPECT_EQ(text(ostrel::calibrated_bounds(true, red, 10)), "15 349. 40 70 30 50 ");
  const std::vector<H> wrap{{3, 50, 40}, {350, 50, 40}, {359, 50, 40}};
  EXPECT_EQ(text(ostrel::calibrated_bounds(true, wrap, 10)), "13 340 40 60 30 50 ");
}

}  // namespace

namespace {

TEST(KeyMaps, HelpListingHasTheApplicationsBindingsOldestFirst) {
  const std::vector<std::string>& expected = ostreltest::application_help_lines();
  EXPECT_EQ(ostrel::application_help_listing(), expected);
  using caldrakit::control;
  auto command = [](const caldrakit::KeyMapPtr& map, unsigned char key) {
    return std::get_if<caldrakit::Command>(&map->entries[key]);
  };
  EXPECT_EQ(*caldrakit::abort_key, caldrakit::Key(control('g')));
  // The help map keeps its own C-p and C-h; the main map's C-p is Play.
  EXPECT_NE(command(caldrakit::help_comtab, control('p')), nullptr);
  EXPECT_NE(command(caldrakit::help_comtab, control('h')), nullptr);
  EXPECT_EQ(command(caldrakit::help_comtab, 'a'), nullptr);
  EXPECT_NE(command(caldrakit::comtab, 'a'), nullptr);
  // Play outside a movie mode refuses as the movie's commands do.
  const caldrakit::Command* play = command(caldrakit::comtab, control('p'));
  ASSERT_NE(play, nullptr);
  ostrel::mode = ostrel::Mode::VIEWFINDER;
  bool refused = false;
  try {
    (*play)();
  } catch (...) {
    refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(caldrakit::message_, "Can only do this in movie, polygons, or movie-and-polygons mode");
  // M-b and M-f step frames: the word motions are bound to no key.
  const auto& entry = caldrakit::comtab->entries[caldrakit::meta('b')];
  ASSERT_TRUE(std::holds_alternative<caldrakit::Command>(entry));
  EXPECT_TRUE(std::get<caldrakit::Command>(entry).is(ostrel::decrement_t_command));
  EXPECT_TRUE(std::get<caldrakit::Command>(caldrakit::comtab->entries[caldrakit::meta('f')]).is(ostrel::increment_t_command));
}

}  // namespace
