// A pathname under which a file cannot be made, in the window: Save, Save
// RGBY and Postscript show the system's reason and the file's name in the
// message pane and ring the bell; the program goes on with its movie and
// calibration, the files written before the failing one stay (an export
// puts none of its files in place), and no file is left half-written.  Names whose base is empty are refused at RET.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/files.h"
#include "ostrel/test/jpeg_frames.h"
#include "ostrel/test/window_session.h"

namespace {

using namespace ostrel_test;
using caldratest::text_of;

struct PathnameSession : OstrelSession {
  // The names of `where`, sorted, without the scratch files of a write
  // (".Caldrakit-XXXXXX").
  std::vector<std::string> names_in(const std::string& where) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(where)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  void expect_no_scratch_files() {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.dir()))
      EXPECT_EQ(e.path().filename().string().rfind(".Caldrakit-", 0), std::string::npos) << e.path();
  }
};

TEST_F(PathnameSession, AFileThatCannotBeMadeIsShownAndTheWorkIsKept) {
  start({"-800x600", "-window-position", "0", "0"}, true);
  capture();
  std::ofstream(dir.path("plain")) << "a file, not a directory\n";
  // Under names whose directory is missing or is no directory, nothing at
  // all can be written.
  struct Case {
    std::string base;
    int column, row;  // the button
    std::string file, reason;
  };
  const std::string missing = dir.path("missing/run"), plain = dir.path("plain/run");
  const Case cases[] = {
      {missing, 3, 3, missing + ".Jpeg", "No such file or directory"},              // Save
      {missing, 4, 5, missing + ".Jpeg", "No such file or directory"},              // Postscript
      {missing, 4, 2, missing + ".rgby", "No such file or directory"},              // Save RGBY
      {plain, 3, 3, plain + ".Jpeg", "Not a directory"},                            // Save
      {plain, 4, 2, plain + ".rgby", "Not a directory"},                            // Save RGBY
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    set_pathname(c.base);
    const int before = bells;
    click(c.column, c.row);
    EXPECT_TRUE(says(c.reason + ": \"" + c.file + "\""));
    EXPECT_TRUE(wait_for_bells(before + 1));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("missing")));

  // A file that fails after others were written: those stay whole, nothing
  // after it is begun.  Save: the video, then the polygon movie (here a
  // directory's name).
  const std::string saved = dir.path("saved");
  std::filesystem::create_directories(saved + "/run.polygon-movie");
  set_pathname(saved + "/run");
  int before = bells;
  click(3, 3);
  EXPECT_TRUE(says("Is a directory: \"" + saved + "/run.polygon-movie\""));
  EXPECT_TRUE(wait_for_bells(before + 1));
  EXPECT_EQ(names_in(saved), (std::vector<std::string>{"run.Jpeg", "run.polygon-movie"}));
  const std::size_t frames = split_jpegs(bytes_of(saved + "/run.Jpeg")).size();
  EXPECT_GE(frames, 11u);
  // The export: it writes its whole set first, so a name that cannot be
  // replaced (frame 0's code image) stops it before any file is put in
  // place.
  const std::string exported = dir.path("exported");
  std::filesystem::create_directories(exported + "/run-0-code.ppm");
  set_pathname(exported + "/run");
  before = bells;
  click(4, 5);
  EXPECT_TRUE(says("Is a directory: \"" + exported + "/run-0-code.ppm\""));
  EXPECT_TRUE(wait_for_bells(before + 1));
  // What it had written goes as the command is abandoned, after the message.
  const auto deadline = WindowClock::now() + kPatience;
  while (names_in(exported).size() != 1 && WindowClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(names_in(exported), (std::vector<std::string>{"run-0-code.ppm"}));
  EXPECT_TRUE(std::filesystem::is_directory(exported + "/run-0-code.ppm"));
  expect_no_scratch_files();

  // The movie and the calibration are still there: Save, Save RGBY and the
  // export under a good name write everything.
  const std::string good = dir.path("good");
  std::filesystem::create_directory(good);
  set_pathname(good + "/run");
  click(3, 3);
  ASSERT_TRUE(appears(good + "/run.polygon-movie"));
  EXPECT_EQ(split_jpegs(bytes_of(good + "/run.Jpeg")).size(), frames);
  EXPECT_EQ(caldrakit::vector_length(caldrakit::read_object_from_file(good + "/run.polygon-movie")), frames);
  click(4, 2);
  ASSERT_TRUE(appears(good + "/run.rgby"));
  click(4, 5);
  ASSERT_TRUE(export_ends(good + "/run"));
  EXPECT_TRUE(std::filesystem::exists(good + "/run-" + std::to_string(frames - 1) + "-image-and-most-preferred-model.ppm"));
  EXPECT_TRUE(says(""));
  expect_no_scratch_files();
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "");
}

TEST_F(PathnameSession, ANameWithAnEmptyBaseIsRefusedAtReturn) {
  start({"-800x600", "-window-position", "0", "0"}, true);
  capture();
  for (const std::string& text : std::vector<std::string>{".rgby", ".Jpeg", dir.path(".rgby")}) {
    SCOPED_TRACE(text);
    const int before = bells;
    set_pathname(text);
    EXPECT_TRUE(says("Invalid pathname"));
    EXPECT_TRUE(wait_for_bells(before + 1));
    // No pathname was set: the export refuses to run.
    click(4, 5);
    EXPECT_TRUE(says("No pathname"));
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  EXPECT_EQ(quit(), 0);
}

}  // namespace
