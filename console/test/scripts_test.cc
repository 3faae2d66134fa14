// The README's console scripts run as a user runs them: from a directory
// that has the bundled clip at build/examples/lift-block.Jpeg, one after
// the other (the second keeps the motion models that the third describes),
// the spoken description checked sample by sample and counted by sox.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "language/test/run_console.h"
#include "core/test/scratch_dir.h"
#include "motion/test/fea_fixture.h"

namespace caldrakit {
namespace {

std::string script(const std::string& name) { return std::string(CONSOLE_SCRIPTS) + "/" + name; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A clip at build/examples/lift-block.Jpeg of the directory, where the
// scripts look for it.
void place_clip(const caldratest::ScratchDir& dir, const std::string& clip) {
  std::filesystem::create_directories(dir.path("build/examples"));
  std::filesystem::create_symlink(clip, dir.path("build/examples/lift-block.Jpeg"));
}

class Scripts : public ::testing::Test {
 protected:
  void SetUp() override { place_clip(dir_, LIFT_CLIP); }
  Transcript run(const std::string& name) { return run_caldrakit({script(name)}, "", nullptr, dir_.dir()); }
  caldratest::ScratchDir dir_;
};

// The events that track-clip.scm lists for a clip are those that the
// off-line road (build/examples/road, the interactive program's own code)
// prints for it, line for line: the compound events with the objects named
// by their colours, the separator, the primitive relations.
struct ClipCase {
  const char* clip;
  std::vector<std::string> events;  // compound events the scene performs
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.clip; }

class TrackClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(TrackClip, ListsTheRoadsEvents) {
  const ClipCase& c = GetParam();
  caldratest::ScratchDir dir;
  const std::string clip = std::string(EXAMPLES_DIR) + "/" + c.clip + ".Jpeg";
  place_clip(dir, clip);
  Transcript t = run_caldrakit({script("track-clip.scm")}, "", nullptr, dir.dir());
  EXPECT_EQ(t.err, "");
  ASSERT_EQ(t.status, 0);
  ASSERT_EQ(motiontest::run_program({ROAD, clip}, dir.path("road.out")), 0) << motiontest::file_bytes(dir.path("road.out"));
  const std::string road = motiontest::file_bytes(dir.path("road.out"));
  EXPECT_EQ(t.out, road);
  std::vector<std::string> lines = lines_of(t.out);
  for (const std::string& event : c.events) {
    bool found = false;
    for (const std::string& line : lines) found = found || line.rfind(event + "@{", 0) == 0;
    EXPECT_TRUE(found) << event << " in\n" << t.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Bundled, TrackClip,
                         ::testing::Values(ClipCase{"lift-block", {"(PICK-UP MOVING RED BLUE)", "(PUT-DOWN MOVING RED BLUE)"}},
                                           ClipCase{"stack", {"(STACK MOVING GREEN RED BLUE)", "(PUT-DOWN MOVING GREEN RED)"}}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) {
                           std::string name;
                           for (const char* p = info.param.clip; *p; ++p) name += *p == '-' ? '_' : *p;
                           return name;
                         });

// A script that evaluates events without the tolerance the programs set at
// start-up is told which global to set.
TEST_F(Scripts, EventsWithoutTheToleranceSaySoAtOnce) {
  std::string text = motiontest::file_bytes(script("track-clip.scm"));
  const std::string set = "(set! *fuzz* 0)\n";
  ASSERT_NE(text.find(set), std::string::npos);
  text.erase(text.find(set), set.size());
  std::ofstream(dir_.path("no-fuzz.scm")) << text;
  Transcript t = run_caldrakit({dir_.path("no-fuzz.scm")}, "", nullptr, dir_.dir());
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.err.rfind("***** DIAMOND-ALLEN *fuzz* is #F, not a number of frames: set it (the programs set 0) "
                        "before evaluating events\n",
                        0),
            0u)
      << t.err;
}

TEST_F(Scripts, TrainClassifyAndSpeak) {
  Transcript t = run("train-classify.scm");
  EXPECT_EQ(t.err, "");
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.out, "(60 85 lifting)\n(10 35 resting)\n");
  ASSERT_TRUE(std::filesystem::exists(dir_.path("lift.psis")));

  // Without the recordings the description is printed and speaking it
  // stops at the first missing word, with nothing played.
  std::ofstream(dir_.path("said.raw")).flush();
  t = run("speak-description.scm");
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("words/english/"), std::string::npos) << t.err;
  EXPECT_EQ(std::filesystem::file_size(dir_.path("said.raw")), 0u);
  const std::string text = t.out.substr(0, t.out.find('\n'));
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  ASSERT_GT(words.size(), 5u) << t.out;

  // Each word recorded by espeak-ng, then the whole description spoken.
  std::filesystem::create_directories(dir_.path("words/english"));
  std::vector<std::int16_t> expected;
  std::map<std::string, std::vector<std::int16_t>> recorded;
  for (const std::string& w : words) {
    if (!recorded.count(w)) {
      std::vector<std::int16_t> samples = motiontest::record_word(dir_.dir(), w, "en");
      ASSERT_FALSE(samples.empty()) << w << ": " << motiontest::file_bytes(dir_.path("tools.log"));
      motiontest::write_fea_sd(dir_.path("words/english/" + w + ".sd"), samples, false);
      recorded[w] = samples;
    }
    expected.insert(expected.end(), recorded[w].begin(), recorded[w].end());
  }
  t = run("speak-description.scm");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out, text + "\n");
  EXPECT_EQ(motiontest::raw_samples(dir_.path("said.raw")), expected);
  std::string log = dir_.path("stat.log");
  motiontest::run_program({"sox", "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "-L",
                           dir_.path("said.raw"), "-n", "stat"},
                          log);
  std::string stat = motiontest::file_bytes(log);
  std::size_t at = stat.find("Samples read:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_EQ(std::stol(stat.substr(at + 13)), long(expected.size())) << stat;
}

// The README names each script and shows its run as the script's own
// header gives it (the lines after ";;   "), so the commands a user copies
// from it run the scripts run here; and the clip definition it tells a user
// to change is the script's.
TEST(ScriptsInTheReadme, ShowTheirRunsAsTheScriptsSay) {
  std::string readme = motiontest::file_bytes(std::string(CONSOLE_SCRIPTS) + "/../../README.md");
  ASSERT_FALSE(readme.empty());
  for (const char* name : {"track-clip.scm", "train-classify.scm", "speak-description.scm"}) {
    std::string shown;
    for (const std::string& line : lines_of(motiontest::file_bytes(script(name))))
      if (line.rfind(";;   ", 0) == 0) shown += "\n    " + line.substr(5);
    ASSERT_FALSE(shown.empty()) << name << " has no run in its header";
    EXPECT_NE(readme.find(shown + "\n"), std::string::npos) << name << ":" << shown;
  }
  const std::string clip = "(define clip \"build/examples/lift-block.Jpeg\")";
  EXPECT_NE(readme.find("`" + clip + "`"), std::string::npos);
  EXPECT_NE(motiontest::file_bytes(script("track-clip.scm")).find("\n" + clip + "\n"), std::string::npos);
}

}  // namespace
}  // namespace caldrakit
