// The batch program as a user meets it: its command line, its files and its
// exit statuses, run as a real process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quilmar/quilmar.h"
#include "quilmar/test/run_quilmar.h"

namespace fs = std::filesystem;

namespace {

using namespace quilmar_test;

const std::string usage_line = std::string("usage: ") + QUILMAR_BINARY +
                               " [[-fast|-cheap]] [-event-definition-set-name type] [-delta #] "
                               "[-fuzz #] [-movak2001] pathname\n";

class QuilmarFiles : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/quilmar-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // A one-object movie of `frames` frames: a block standing on the floor
  // edge of nothing, so its model grounds it.
  void write_still_movie(int frames, int model_files) {
    std::string polygon = "#(#(100 100) #(140 100) #(140 140) #(100 140))";
    std::string movie = "#(";
    for (int i = 0; i < frames; ++i) movie += (i ? " (" : "(") + polygon + ")";
    movie += ")";
    spit(path("still.polygon-movie"), movie + "\n");
    std::string model = "#(KINEMATIC-MODEL #(#(#F)) #() #() #() #(#T))";
    for (int i = 0; i < model_files; ++i)
      spit(path("still-" + std::to_string(i) + "-most-preferred-model.kgp"),
           "((" + polygon + ") (" + model + "))\n");
  }
  std::size_t entries() const {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }
  std::string dir_;
};

TEST(QuilmarCommandLine, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-usage"},
      {"-fast", "-cheap", "m"},
      {"-cheap", "-fast", "m"},
      {"-fast", "-fast", "m"},
      {"-movak2001", "-movak2001", "m"},
      {"-delta", "1", "-delta", "1", "m"},
      {"-fuzz", "1", "-fuzz", "2", "m"},
      {"-event-definition-set-name", "default", "-event-definition-set-name", "default", "m"},
      {"-delta"},
      {"-event-definition-set-name"},
      {"-delta", "2.5", "m"},
      {"-delta", "two", "m"},
      {"-fuzz", "1e400", "m"},
      {"m", "extra"},
      {"-fast"},
  };
  for (const auto& args : cases) {
    Outcome r = run_quilmar(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 255) << shown;
    EXPECT_EQ(r.err, usage_line) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

TEST(QuilmarCommandLine, ParsedOptions) {
  using marlib::parse_quilmar_command_line;
  auto o = parse_quilmar_command_line({"quilmar", "-delta", "2.0", "-fuzz", "3", "-cheap", "m"});
  EXPECT_TRUE(o.cheap);
  EXPECT_FALSE(o.fast);
  EXPECT_TRUE(caldrakit::flonum_p(o.delta));  // an integral float stays a float
  EXPECT_EQ(caldrakit::number_value(o.delta), 2.0);
  EXPECT_EQ(caldrakit::integer_value(o.fuzz), 3);
  EXPECT_EQ(o.pathname, "m");
  // An element that begins with a minus sign but is no option is the pathname.
  EXPECT_EQ(parse_quilmar_command_line({"quilmar", "-movie"}).pathname, "-movie");
}

TEST(QuilmarCommandLine, FileNamesFromThePathname) {
  for (const char* p : {"/data/run7.polygon-movie", "/data/run7", "/data/run7.x"}) {
    EXPECT_EQ(marlib::polygon_movie_pathname(p), "/data/run7.polygon-movie");
    EXPECT_EQ(marlib::colours_pathname(p), "/data/run7.colours");
    EXPECT_EQ(marlib::model_pathname(p, 0), "/data/run7-0-most-preferred-model.kgp");
    EXPECT_EQ(marlib::model_pathname(p, 1), "/data/run7-1-most-preferred-model.kgp");
    EXPECT_EQ(marlib::events_pathname(p), "/data/run7-events.text");
  }
}

TEST_F(QuilmarFiles, UnknownSetNameAndTheOverridingMovakOption) {
  write_still_movie(3, 3);
  Outcome r = run_quilmar({"-event-definition-set-name", "nonsense", path("still")});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "quilmar: Unknown event-defintion--set name\n");
  EXPECT_FALSE(fs::exists(path("still-events.text")));
  Outcome m = run_quilmar({"-event-definition-set-name", "nonsense", "-movak2001", path("still")});
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_TRUE(fs::exists(path("still-events.text")));
}

TEST_F(QuilmarFiles, InvalidPathname) {
  Outcome r = run_quilmar({"-"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "quilmar: Invalid pathname\n");
}

TEST_F(QuilmarFiles, MissingAndMalformedInputs) {
  Outcome missing = run_quilmar({path("absent")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("***** FILENAME->FILE"), std::string::npos) << missing.err;
  spit(path("bad.polygon-movie"), "#((#(#(1 2)) . ");
  Outcome bad = run_quilmar({path("bad")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("***** READ Unexpected end-of-file"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(path("bad-events.text")));
}

TEST_F(QuilmarFiles, TooFewModelFilesLeaveNoEventsFile) {
  write_still_movie(5, 3);
  // Model file 4 without 3: only 0 to 2 are read.
  spit(path("still-4-most-preferred-model.kgp"), slurp(path("still-0-most-preferred-model.kgp")));
  std::size_t before = entries();
  Outcome r = run_quilmar({path("still")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("***** PRECOMPUTE! No model for frame 3: \"" + path("still-3-most-preferred-model.kgp") +
                       "\" cannot be opened\n"),
            0u)
      << r.err;
  EXPECT_FALSE(fs::exists(path("still-events.text")));
  EXPECT_EQ(entries(), before);
}

TEST_F(QuilmarFiles, MovieWithoutFrames) {
  write_still_movie(0, 0);
  Outcome r = run_quilmar({path("still")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("*****"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path("still-events.text")));
}

TEST_F(QuilmarFiles, UnwritableOutput) {
  write_still_movie(2, 2);
  fs::create_directory(path("still-events.text"));  // a directory where the file should go
  Outcome r = run_quilmar({path("still")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("FILENAME->FILE"), std::string::npos) << r.err;
}

TEST_F(QuilmarFiles, ExistingEventsFileIsReplacedWhole) {
  write_still_movie(2, 2);
  spit(path("still-events.text"), std::string(10000, 'x'));
  Outcome r = run_quilmar({path("still.polygon-movie")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = slurp(path("still-events.text"));
  EXPECT_EQ(text.find('x'), std::string::npos);
  EXPECT_EQ(r.out, "");
}

}  // namespace
