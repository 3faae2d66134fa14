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

#include "core/files.h"
#include "examples/example_scene.h"
#include "quilmar/quilmar.h"
#include "stability/kinematic.h"
#include "quilmar/test/quilmar_files.h"
#include "quilmar/test/run_quilmar.h"

namespace fs = std::filesystem;

namespace {

using namespace quilmar_test;

const std::string usage_line = std::string("usage: ") + QUILMAR_BINARY +
                               " [[-fast|-cheap]] [-event-definition-set-name type] [-delta #] "
                               "[-fuzz #] [-movak2001] pathname\n";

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
      {"-delta", "-1.5", "m"},
      {"-fuzz", "1e400", "m"},
      {"-delta", "1e400", "m"},
      {"-delta", "-1e400", "m"},
      // A tolerance is not negative (a negative width is taken: see
      // NegativeDeltasMakeEveryFrameTrue).
      {"-fuzz", "-1", "m"},
      {"-fuzz", "-3.0", "m"},
      {"-fuzz", "-1", "-delta", "-1", "m"},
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
  // No frames of width and no tolerance are taken.
  o = parse_quilmar_command_line({"quilmar", "-delta", "0", "-fuzz", "0.", "m"});
  EXPECT_EQ(caldrakit::integer_value(o.delta), 0);
  EXPECT_EQ(caldrakit::number_value(o.fuzz), 0.0);
  // A negative width, integral in either form.
  o = parse_quilmar_command_line({"quilmar", "-delta", "-3", "m"});
  EXPECT_EQ(caldrakit::integer_value(o.delta), -3);
  o = parse_quilmar_command_line({"quilmar", "-delta", "-2.", "m"});
  EXPECT_TRUE(caldrakit::flonum_p(o.delta));
  EXPECT_EQ(caldrakit::number_value(o.delta), -2.0);
  // An element that begins with a minus sign but is no option is the pathname.
  EXPECT_EQ(parse_quilmar_command_line({"quilmar", "-movie"}).pathname, "-movie");
}

TEST(QuilmarCommandLine, FileNamesFromThePathname) {
  struct Case {
    std::vector<const char*> pathnames;
    const char* base;
  } cases[] = {
      {{"/data/run7.polygon-movie", "/data/run7", "/data/run7.x"}, "/data/run7"},
      {{"run.d/m", "run.d/m.kgp"}, "run.d/m"},
      // A base that holds a dot keeps it in every name made from it.
      {{"pick.up.polygon-movie", "pick.up.x"}, "pick.up"},
  };
  for (const Case& c : cases)
    for (const char* p : c.pathnames) {
      const std::string base = c.base;
      EXPECT_EQ(marlib::polygon_movie_pathname(p), base + ".polygon-movie") << p;
      EXPECT_EQ(marlib::colours_pathname(p), base + ".colours") << p;
      EXPECT_EQ(marlib::model_pathname(p, 0), base + "-0-most-preferred-model.kgp") << p;
      EXPECT_EQ(marlib::model_pathname(p, 12), base + "-12-most-preferred-model.kgp") << p;
      EXPECT_EQ(marlib::events_pathname(p), base + "-events.text") << p;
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
  EXPECT_EQ(r.err, "***** FILENAME->FILE No such file or directory: \"" + path("still-3-most-preferred-model.kgp") +
                       "\"\n");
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

// A file-size limit smaller than the events text: the write past it fails
// as any failed write does (status 1, the system's message naming the file),
// and the old events file stays, with no scratch file beside it.
TEST_F(QuilmarFiles, AnEventsTextPastTheFileSizeLimitKeepsTheOldFile) {
  copy_example();
  const std::string events = path("pick-up-events.text");
  ASSERT_EQ(run_quilmar({path("pick-up")}).status, 0);
  const std::uintmax_t size = fs::file_size(events);
  ASSERT_GE(size, 300u) << "the example's events text, twice the message";
  spit(events, "old\n");
  const std::size_t files = entries();
  Outcome r = run_quilmar({path("pick-up")}, size / 2);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("***** WRITE-CHAR File too large: \"" + events + "\"\n"), 0u) << r.err;
  EXPECT_EQ(slurp(events), "old\n");
  EXPECT_EQ(entries(), files);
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

TEST_F(QuilmarFiles, BaseWithADotReadsEachFrameOfItsOwn) {
  // The name the extension rule would give every frame is there too: it
  // must not be read in place of the frames' own files.
  write_still_movie(3, 3, "pick.up");
  spit(path("pick.kgp"), slurp(path("pick.up-0-most-preferred-model.kgp")));
  spit(path("pick.up-3-most-preferred-model.kgp"), "not even a list");  // past the last frame: never read
  Outcome r = run_quilmar({path("pick.up.polygon-movie")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(path("pick.up-events.text")), "\n");
  EXPECT_FALSE(fs::exists(path("pick-events.text")));
  // Frame 1's file is missing: reported under the frame's own name.
  fs::remove(path("pick.up-1-most-preferred-model.kgp"));
  Outcome missing = run_quilmar({path("pick.up.polygon-movie")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "***** FILENAME->FILE No such file or directory: \"" +
                             path("pick.up-1-most-preferred-model.kgp") + "\"\n");
}

TEST_F(QuilmarFiles, IntegralDeltasWithinTheFrameRange) {
  copy_example();
  const std::string base = path("pick-up");
  // 1000000000 is read as a float; it and its float spelling filter alike.
  ASSERT_EQ(run_quilmar({"-delta", "1000000000", base}).status, 0);
  const std::string wide = slurp(base + "-events.text");
  ASSERT_EQ(run_quilmar({"-delta", "1e9", base}).status, 0);
  EXPECT_EQ(slurp(base + "-events.text"), wide);
  // Every window holds the whole movie of twenty frames.
  ASSERT_EQ(run_quilmar({"-delta", "20", base}).status, 0);
  EXPECT_EQ(slurp(base + "-events.text"), wide);
  ASSERT_EQ(run_quilmar({"-delta", "2147483647", base}).status, 0);
  EXPECT_EQ(slurp(base + "-events.text"), wide);
  ASSERT_EQ(run_quilmar({"-delta", "2.0", base}).status, 0);
  EXPECT_EQ(slurp(base + "-events.text"), slurp(std::string(QUILMAR_EXAMPLES) + "/pick-up-expected-events.text"));
  fs::remove(base + "-events.text");
  for (const char* d : {"2147483648", "1e12", "-2147483648", "-1e12"}) {
    Outcome r = run_quilmar({"-delta", d, base});
    EXPECT_EQ(r.status, 1) << d;
    EXPECT_EQ(r.err.find("***** DELTA Delta is not a number of frames from -2147483647 to 2147483647: "), 0u)
        << r.err;
    EXPECT_FALSE(fs::exists(base + "-events.text")) << d;
  }
}

// A negative width makes every window of the filter empty, so every frame
// of every relation is true: each relation of each binding of the example's
// three objects holds over the whole movie of twenty frames, whatever the
// negative width, and no compound event (each needs a relation to change).
TEST_F(QuilmarFiles, NegativeDeltasMakeEveryFrameTrue) {
  copy_example();
  const std::string base = path("pick-up");
  const std::vector<std::string> objects = {"MOVING", "RED", "BLUE"};
  // The events text: no compound event, the empty line, then every
  // relation over [[0:20]) (contacts once for each unordered pair).
  std::string expected = "\n";
  for (const std::string& a : objects) expected += "(SUPPORTED? " + a + ")@{[[0:20])}\n";
  for (const char* relation : {"SUPPORTS?", "CONTACTS?", "ATTACHED?"})
    for (std::size_t a = 0; a < objects.size(); ++a)
      for (std::size_t b = std::string(relation) == "SUPPORTS?" ? 0 : a; b < objects.size(); ++b)
        expected += std::string("(") + relation + " " + objects[a] + " " + objects[b] + ")@{[[0:20])}\n";
  for (const char* d : {"-1", "-2.", "-19", "-2147483647", "-1e9"}) {
    Outcome r = run_quilmar({"-delta", d, base});
    ASSERT_EQ(r.status, 0) << d << ": " << r.err;
    EXPECT_EQ(slurp(base + "-events.text"), expected) << d;
    fs::remove(base + "-events.text");
  }
}

// A colours file must name every object of the movie; one that does not
// stops the run before the events file is made, naming the file and both
// counts.  Names past the movie's objects are not used.
TEST_F(QuilmarFiles, AColoursFileThatDoesNotNameEveryObject) {
  copy_example();
  const std::string base = path("pick-up"), colours = path("pick-up.colours");
  const std::string expected = slurp(std::string(QUILMAR_EXAMPLES) + "/pick-up-expected-events.text");
  struct Case {
    std::string colours, message;  // message empty: the run succeeds
  } cases[] = {
      {"#(MOVING RED)\n", "names 2 objects, the movie has 3"},
      {"#(MOVING)\n", "names 1 object, the movie has 3"},
      {"#()\n", "names 0 objects, the movie has 3"},
      {"(MOVING RED BLUE)\n", "holds no vector of object names"},
      {"RED\n", "holds no vector of object names"},
      {"#(MOVING RED BLUE)\n", ""},
      {"#(MOVING RED BLUE GREEN)\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours);
    fs::remove(base + "-events.text");
    spit(colours, c.colours);
    Outcome r = run_quilmar({base});
    EXPECT_EQ(r.out, "");
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(slurp(base + "-events.text"), expected);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "***** READ-COLOURS The colours file \"" + colours + "\" " + c.message + "\n")
        << r.err;
    EXPECT_FALSE(fs::exists(base + "-events.text"));
  }
}

// Model files that do not fit their frames stop the run before the events
// file is made, with a message that names the frame and the file.
TEST_F(QuilmarFiles, ModelsThatDoNotFitTheirFrames) {
  const std::string same_layer = "#(#(#F #F #F) #(#F #F #T) #(#F #F #F))";
  const std::string ground = "#(#T #F #T)";
  struct Case {
    const char* what;
    int frame;
    std::string from, to;
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"a same-layer row short", 3, same_layer, "#(#(#F #F #F) #(#F #F #T))", {},
       "The same-layer matrix of the model of frame 3 has no entry for objects 2 and 2"},
      {"a same-layer entry short", 4, same_layer, "#(#(#F #F #F) #(#F #F) #(#F #F #F))", {},
       "The same-layer matrix of the model of frame 4 has no entry for objects 1 and 2"},
      {"a ground entry short", 0, ground, "#(#T #F)", {}, "The model of frame 0 is one of 2 objects, the frame has 3"},
      {"models without -fast read with it", 0, "", "", {"-fast"},
       "The model of frame 0 has joints over 2 contacts, the frame has 1 (the models were made without -fast or "
       "-cheap, this run has one of them)"},
      {"a same-layer row long", 3, same_layer, "#(#(#F #F #F #F #F) #(#F #F #T) #(#F #F #F))", {},
       "The same-layer matrix of the model of frame 3 has 5 entries in row 0, the frame has 3 objects"},
      {"a same-layer row too many", 3, same_layer, "#(#(#F #F #F) #(#F #F #T) #(#F #F #F) #(#F #F #F))", {},
       "The same-layer matrix of the model of frame 3 has 4 rows, the frame has 3 objects"},
      {"a joint vector too long", 2, "#(#F #F #T #F)\n      #(#F #F #T))", "#(#F #F #T #F #F)\n      #(#F #F #T))",
       {}, "The model of frame 2 has joints over 5 contacts, the frame has 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    copy_example();
    if (!c.from.empty()) edit_model_file(c.frame, c.from, c.to);
    std::vector<std::string> args = c.options;
    args.push_back(path("pick-up"));
    Outcome r = run_quilmar(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("***** READ-MODELS " + c.message + ": \"" + model_file(c.frame) + "\"\n"), 0u) << r.err;
    EXPECT_FALSE(fs::exists(path("pick-up-events.text")));
  }
}

// Input files that are not what they should be: each stops the run before
// the events file is made, naming the file and what is wrong with it.
TEST_F(QuilmarFiles, MalformedInputsNameTheFileAndTheFault) {
  const std::string base = path("pick-up"), movie = path("pick-up.polygon-movie"), colours = path("pick-up.colours");
  struct Case {
    const char* what;
    std::string file;  // replaced by `text`, or with `text` appended when `append`
    std::string text;
    bool append;
    std::string message;  // the first line of standard error; empty: the run succeeds
  } cases[] = {
      {"a model file of a bare record", model_file(3), "(#(KINEMATIC-MODEL))\n", false,
       "***** READ-MODELS Not a list of polygons and models: \"" + model_file(3) + "\""},
      {"a model record without fields", model_file(3), "(() (#(KINEMATIC-MODEL)))\n", false,
       "***** READ-MODELS The model of frame 3 is not a KINEMATIC-MODEL record of five fields: \"" + model_file(3) +
           "\""},
      {"a model list that is not a list", model_file(3), "(() #(KINEMATIC-MODEL))\n", false,
       "***** READ-MODELS Not a list of polygons and models: \"" + model_file(3) + "\""},
      {"a movie after the value", movie, "junk\n", true,
       "***** READ-MOVIE The file \"" + movie + "\" holds more than one value"},
      {"a model file after the value", model_file(5), "()\n", true,
       "***** READ-MODELS The file \"" + model_file(5) + "\" holds more than one value"},
      {"a colours file after the value", colours, "#(MOVING)\n", true,
       "***** READ-COLOURS The file \"" + colours + "\" holds more than one value"},
      {"comments and blank lines after the values", colours, "\n  ; the colours\n\n", true, ""},
      {"a comment without a newline after the value", movie, "; the movie", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    copy_example();
    spit(c.file, (c.append ? slurp(c.file) : "") + c.text);
    Outcome r = run_quilmar({base});
    EXPECT_EQ(r.out, "");
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(slurp(base + "-events.text"), slurp(std::string(QUILMAR_EXAMPLES) + "/pick-up-expected-events.text"));
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    EXPECT_FALSE(fs::exists(base + "-events.text"));
  }
}

// A movie whose polygons are not those its model files were made over: the
// model's joints do not fit the frame's contacts, and the message says why
// (not that the models were made with other options).
TEST_F(QuilmarFiles, AMovieOtherThanItsModelsSaysSo) {
  copy_example();
  const std::string movie = path("pick-up.polygon-movie");
  std::string text = slurp(movie);
  const std::string from = "#(#(140 160) #(180 160) #(180 190) #(140 190))";
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  spit(movie, text.replace(at, from.size(), "#(#(140 60) #(180 60) #(180 90) #(140 90))"));
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-fast"}}) {
    std::vector<std::string> args = options;
    args.push_back(path("pick-up"));
    Outcome r = run_quilmar(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "***** READ-MODELS The model of frame 0 has joints over 2 contacts, the frame has 0 (the polygons of the "
              "model file are not those of frame 0 of the movie): \"" +
                  model_file(0) + "\"");
    EXPECT_FALSE(fs::exists(path("pick-up-events.text")));
  }
}

TEST_F(QuilmarFiles, ModelsMadeWithFastReadWithout) {
  const caldrakit::PolygonMovie movie = marlib::pick_up_movie();
  marlib::fast_p = true;
  marlib::MovieModels chosen = marlib::movie_models(movie, marlib::current_options());
  marlib::fast_p = false;
  const std::string base = path("fast");
  caldrakit::write_object_to_file(caldrakit::polygon_movie_to_value(movie), base + ".polygon-movie");
  for (std::size_t t = 0; t < movie.size(); ++t)
    caldrakit::write_object_to_file(marlib::model_file_value(movie[t], chosen[t]),
                                    marlib::model_pathname(base, int(t)));
  Outcome with = run_quilmar({"-fast", base});
  EXPECT_EQ(with.status, 0) << with.err;
  fs::remove(base + "-events.text");
  Outcome without = run_quilmar({base});
  EXPECT_EQ(without.status, 1);
  EXPECT_EQ(without.err.find("***** READ-MODELS The model of frame 0 has joints over 1 contacts, the frame has 2 "
                             "(the models were made with -fast or -cheap, this run has neither): \"" +
                             marlib::model_pathname(base, 0) + "\"\n"),
            0u)
      << without.err;
  EXPECT_FALSE(fs::exists(base + "-events.text"));
}

TEST_F(QuilmarFiles, OnlyTheFirstModelOfAFrameIsRead) {
  copy_example();
  // A further model of any form, and a further element of the file's list.
  std::string text = slurp(model_file(7));
  std::size_t end = text.rfind("))");
  ASSERT_NE(end, std::string::npos);
  spit(model_file(7), text.substr(0, end) + " junk #(KINEMATIC-MODEL)) further)\n");
  Outcome r = run_quilmar({path("pick-up")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(path("pick-up-events.text")),
            slurp(std::string(QUILMAR_EXAMPLES) + "/pick-up-expected-events.text"));
}

}  // namespace
