// Inputs the batch program cannot take, each a fault of one file (or of a
// frame of the movie under its model): the run stops with status 1 before
// the events file is made, and the first line of standard error names the
// fault and the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quilmar/test/quilmar_files.h"
#include "quilmar/test/run_quilmar.h"

namespace fs = std::filesystem;

namespace {

using namespace quilmar_test;

class InputFaults : public QuilmarFiles {
 protected:
  enum class Edit { first, whole, cut_in_half, remove, directory };
  struct Case {
    const char* what;
    std::string file;
    Edit edit;
    std::string from, to;  // `first`: the first occurrence of `from` becomes `to`; `whole`: the file holds `to`
    std::string message;   // the first line of standard error
  };

  void apply(const Case& c) {
    switch (c.edit) {
      case Edit::first: {
        std::string text = slurp(c.file);
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        spit(c.file, text.replace(at, c.from.size(), c.to));
        break;
      }
      case Edit::whole:
        spit(c.file, c.to);
        break;
      case Edit::cut_in_half: {
        const std::string text = slurp(c.file);
        spit(c.file, text.substr(0, text.size() / 2));
        break;
      }
      case Edit::remove:
        fs::remove(c.file);
        break;
      case Edit::directory:
        fs::remove(c.file);
        fs::create_directory(c.file);
        break;
    }
  }

  void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      copy_example();
      apply(c);
      const std::size_t before = entries();
      Outcome r = run_quilmar({path("pick-up")});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
      EXPECT_FALSE(fs::exists(path("pick-up-events.text")));
      EXPECT_EQ(entries(), before) << "a file left behind";
    }
  }

  std::string movie() const { return path("pick-up.polygon-movie"); }
  std::string colours() const { return path("pick-up.colours"); }
  static std::string named(const std::string& file) { return ": \"" + file + "\""; }
};

TEST_F(InputFaults, FilesThatCannotBeRead) {
  run_cases({
      {"a movie cut short", movie(), Edit::cut_in_half, "", "", "***** READ Unexpected end-of-file" + named(movie())},
      {"a model file cut short", model_file(4), Edit::cut_in_half, "", "",
       "***** READ Unexpected end-of-file" + named(model_file(4))},
      {"a colours file cut short", colours(), Edit::whole, "", "#(MOVING RED",
       "***** READ Unexpected end-of-file" + named(colours())},
      {"a text the reader refuses", model_file(2), Edit::first, "#(140 160)", "#(140 #\\bogus)",
       "***** READ Unrecognized CHARACTER NAME: BOGUS" + named(model_file(2))},
  });
}

// An input that cannot be opened, or that is no regular file, is a failed
// system call: one line that names the file, no backtrace, status 1, at
// once.  A FIFO with no writer would hold the run for ever and a device
// would feed it without end, so each run is given a bound it never needs.
TEST_F(InputFaults, InputsThatAreNotFiles) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"the movie", movie()}, {"the colours", colours()}, {"a model file", model_file(3)}};
  struct Kind {
    const char* what;
    void (*make)(const std::string& file);
    std::string message;
  };
  const std::vector<Kind> kinds = {
      {"a FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, "Not a regular file"},
      {"a link to /dev/zero", [](const std::string& f) { fs::create_symlink("/dev/zero", f); }, "Not a regular file"},
      {"a directory", [](const std::string& f) { fs::create_directory(f); }, "Is a directory"},
  };
  for (const auto& [which, file] : files)
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(which + " is " + kind.what);
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      copy_example();
      fs::remove(file);
      kind.make(file);
      const std::size_t before = entries();
      Outcome r = run_quilmar({path("pick-up")}, 0, 120);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "***** FILENAME->FILE " + kind.message + named(file) + "\n");
      EXPECT_FALSE(fs::exists(path("pick-up-events.text")));
      EXPECT_EQ(entries(), before) << "a file left behind";
    }
  // No movie at all: the same one line, with the system's error text.
  fs::remove(movie());
  for (const std::string& base : {path("pick-up"), std::string("--help")}) {
    Outcome r = run_quilmar({base}, 0, 120);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "***** FILENAME->FILE No such file or directory: \"" + base + ".polygon-movie\"\n");
  }
}

// A file the run reads that is there but cannot be opened, a frame's model
// file that is not there, and an events text that is no file to write:
// the same one line, with the system's error text, status 1, before
// anything is written (an earlier events text left as it was).  Only a
// colours file that is not there at all is one the run goes without: a
// link to nothing is the user's, put there to be read.
TEST_F(InputFaults, FilesThatCannotBeOpenedOrWritten) {
  const std::string events = path("pick-up-events.text");
  struct Row {
    const char* what;
    std::string file;
    void (*make)(const std::string& file);
    std::string message;
    bool unprivileged;  // a file's mode keeps the run out only when it is not root's
  };
  auto unreadable = [](const std::string& f) { ASSERT_EQ(::chmod(f.c_str(), 0), 0); };
  auto loop = [](const std::string& f) {
    fs::remove(f);
    fs::create_symlink(fs::path(f).filename(), f);
  };
  auto dangling = [](const std::string& f) {
    fs::remove(f);
    fs::create_symlink("nowhere", f);
  };
  auto fifo = [](const std::string& f) {
    fs::remove(f);
    ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
  };
  auto link_to_fifo = [](const std::string& f) {
    fs::remove(f);
    ASSERT_EQ(mkfifo((f + ".fifo").c_str(), 0600), 0);
    fs::create_symlink(fs::path(f).filename().string() + ".fifo", f);
  };
  const std::vector<Row> rows = {
      {"a colours file it may not read", colours(), unreadable, "Permission denied", true},
      {"a colours file that is a loop of links", colours(), loop, "Too many levels of symbolic links", false},
      {"a colours file that is a link to nothing", colours(), dangling, "No such file or directory", false},
      {"a model file it may not read", model_file(3), unreadable, "Permission denied", true},
      {"a model file that is a loop of links", model_file(3), loop, "Too many levels of symbolic links", false},
      {"a model file that is a link to nothing", model_file(3), dangling, "No such file or directory", false},
      {"a model file that is not there", model_file(19), [](const std::string& f) { fs::remove(f); },
       "No such file or directory", false},
      {"an events text that is a FIFO", events, fifo, "Not a regular file", false},
      {"an events text that is a link to a FIFO", events, link_to_fifo, "Not a regular file", false},
      {"an events text that is a link to /dev/null", events,
       [](const std::string& f) {
         fs::remove(f);
         fs::create_symlink("/dev/null", f);
       },
       "Not a regular file", false},
      {"an events text that is a directory", events,
       [](const std::string& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       "Is a directory", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    copy_example();
    spit(events, "old\n");
    row.make(row.file);
    if (row.unprivileged) fs::permissions(dir_, fs::perms::all);  // the user nobody may look in and write
    const std::size_t before = entries();
    const fs::file_type kind = fs::symlink_status(events).type();
    Outcome r = run_quilmar({path("pick-up")}, 0, 120, row.unprivileged);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "***** FILENAME->FILE " + row.message + named(row.file) + "\n");
    EXPECT_EQ(fs::symlink_status(events).type(), kind);
    if (row.file != events) {
      EXPECT_EQ(slurp(events), "old\n");
    }
    EXPECT_EQ(entries(), before) << "a file left behind";
  }
}

// The colours name the objects in the events text: an entry that is not one
// of the capture's colour classes is a fault of the file, as a model entry
// that is neither #T nor #F is.
TEST_F(InputFaults, ColoursThatAreNoColourClasses) {
  auto fault = [&](const std::string& entry, int k) {
    return "***** READ-COLOURS The colours file \"" + colours() + "\" holds " + entry + " as entry " +
           std::to_string(k) + ", which is none of MOVING, RED, GREEN, BLUE and YELLOW";
  };
  run_cases({
      {"a number, a boolean and a string", colours(), Edit::whole, "", "#(1 #T \"two\")\n", fault("1", 0)},
      {"a string", colours(), Edit::whole, "", "#(MOVING \"RED\" BLUE)\n", fault("\"RED\"", 1)},
      {"a symbol of no class", colours(), Edit::whole, "", "#(MOVING RED PURPLE)\n", fault("PURPLE", 2)},
      {"a list", colours(), Edit::whole, "", "#(MOVING RED (BLUE))\n", fault("(BLUE)", 2)},
      {"a bad entry past the objects", colours(), Edit::whole, "", "#(MOVING RED BLUE 7)\n", fault("7", 3)},
  });
}

TEST_F(InputFaults, MoviesOfTheWrongShape) {
  const std::string polygon = "#(#(100 100) #(140 100) #(140 140) #(100 140))";
  const std::string vertex = "Vertex 0 of object 0 of frame 0 ";
  auto fault = [&](const std::string& text) { return "***** READ-MOVIE " + text + named(movie()); };
  run_cases({
      {"no vector of frames", movie(), Edit::whole, "", "(1 2)\n",
       fault("The polygon movie is not a vector of frames: (1 2)")},
      {"no frames", movie(), Edit::whole, "", "#()\n", fault("The polygon movie has no frames")},
      {"a frame that is no list", movie(), Edit::whole, "", "#(" + polygon + ")\n",
       fault("Frame 0 is not a list of polygons: " + polygon)},
      {"a polygon that is no vector", movie(), Edit::whole, "", "#((" + polygon + ") (7))\n",
       fault("Object 0 of frame 1 is not a polygon (a vector of points): 7")},
      {"a polygon without vertices", movie(), Edit::whole, "", "#((#()))\n",
       fault("Object 0 of frame 0 has no vertices: #()")},
      {"a point of three numbers", movie(), Edit::first, "#(80 150)", "#(80 150 1)",
       fault(vertex + "is not a point (a vector of two numbers): #(80 150 1)")},
      {"a point with a symbol", movie(), Edit::first, "#(80 150)", "#(80 FOO)",
       fault(vertex + "is not a point (a vector of two numbers): #(80 FOO)")},
      {"a coordinate of 2^32", movie(), Edit::first, "#(80 150)", "#(4294967296 150)",
       fault(vertex + "has a coordinate outside -32768 to 32767: #(4294967296. 150)")},
      {"a coordinate just below the integers", movie(), Edit::first, "#(80 150)", "#(80 -536870913)",
       fault(vertex + "has a coordinate outside -32768 to 32767: #(80 -536870913.)")},
      {"a coordinate past the top of the range", movie(), Edit::first, "#(80 150)", "#(32768 150)",
       fault(vertex + "has a coordinate outside -32768 to 32767: #(32768 150)")},
      {"a coordinate past the bottom of the range", movie(), Edit::first, "#(80 150)", "#(80 -32769)",
       fault(vertex + "has a coordinate outside -32768 to 32767: #(80 -32769)")},
      {"an edge of length zero", movie(), Edit::first, "#(#(80 150) #(110 150)", "#(#(80 150) #(80 150) #(110 150)",
       fault("Object 0 of frame 0 has an edge of length zero: #(#(80 150) #(80 150) #(110 150) #(110 180) #(80 180))")},
      {"a frame with fewer objects than frame 0", movie(), Edit::whole, "", "#((" + polygon + ") ())\n",
       fault("Frame 1 has 0 objects, frame 0 has 1")},
  });
}

// Every entry of a model is #T or #F: any other value (which a reader of
// the language would take as true) is a fault of the file.
TEST_F(InputFaults, ModelsWithEntriesOtherThanTrueAndFalse) {
  const std::string ground = "#(#T #F #T)", row = "#(#F #F #T)";
  const std::string joints = "#(#F #F)\n      #(#F #F)\n      #(#F #F)";
  auto fault = [&](int frame, const std::string& text) {
    return "***** READ-MODELS " + text + named(model_file(frame));
  };
  std::vector<Case> cases;
  for (const char* entry : {"0", "7", "\"x\"", "1.5", "FOO", "()"}) {
    cases.push_back({"in the ground vector", model_file(0), Edit::first, ground, "#(#T " + std::string(entry) + " #T)",
                     fault(0, "The ground vector of the model of frame 0 holds " + std::string(entry) +
                                  " as entry 1, which is neither #T nor #F")});
    cases.push_back({"in the same-layer matrix", model_file(3), Edit::first, row, "#(#F #F " + std::string(entry) + ")",
                     fault(3, "The same-layer matrix of the model of frame 3 holds " + std::string(entry) +
                                  " in row 1 as entry 2, which is neither #T nor #F")});
  }
  cases.push_back({"in a joint vector", model_file(0), Edit::first, joints,
                   "#(#F #F)\n      #(#F #F)\n      #(#F 0)",
                   fault(0, "The joint-w vector of the model of frame 0 holds 0 as entry 1, which is neither #T nor #F")});
  cases.push_back({"a ground vector that is no vector", model_file(0), Edit::first, ground, "FOO",
                   fault(0, "The ground vector of the model of frame 0 is not a vector of #T and #F: FOO")});
  cases.push_back({"a same-layer row that is no vector", model_file(0), Edit::first, row, "7",
                   fault(0, "The same-layer matrix of the model of frame 0 has row 1, which is not a vector of #T and "
                            "#F: 7")});
  cases.push_back({"joint matrices", model_file(0), Edit::first, joints,
                   "#(#(#F) #(#F))\n      #(#F #F)\n      #(#F #F)",
                   fault(0, "The model of frame 0 is one of line segments")});
  run_cases(cases);
}

// A model of the frame's objects and contacts that is still no model: its
// layers are not layers, it is missing, or the stability test cannot take
// the frame's polygons under it.
TEST_F(InputFaults, ModelsTheFramesCannotHave) {
  const std::string layers = "#(#(#F #F #F) #(#F #F #T) #(#F #F #F))";
  auto fault = [&](int frame, const std::string& text) {
    return "***** READ-MODELS " + text + named(model_file(frame));
  };
  auto frame_fault = [&](const std::string& text) {
    return "***** PRECOMPUTE! " + text + ": frame 0 of \"" + movie() + "\" under the model of \"" + model_file(0) +
           "\"";
  };
  run_cases({
      {"a layer below the diagonal", model_file(0), Edit::first, layers, "#(#(#F #F #F) #(#T #F #T) #(#F #F #F))",
       fault(0, "The same-layer matrix of the model of frame 0 holds #T on or below its diagonal, in row 1 as entry 0")},
      {"layers that are not transitive", model_file(0), Edit::first, layers,
       "#(#(#F #T #F) #(#F #F #T) #(#F #F #F))",
       fault(0, "The same-layer matrix of the model of frame 0 is not transitive: of objects 0, 1 and 2, two pairs "
                "share a layer and the third does not")},
      {"no model", model_file(3), Edit::whole, "", "(() ())\n", fault(3, "The model list of frame 3 is empty")},
      {"a polygon that cannot be cut into triangles", movie(), Edit::first, "#(#(80 150) #(110 150)",
       "#(#(80 150) #(68 150)", frame_fault("Cannot triangulate a polygon whose vertices are not in order")},
      {"polygons on one layer that cross", movie(), Edit::first, "#(#(40 190) #(280 190)", "#(#(40 190) #(280 68)",
       frame_fault("Some polygons on same layer cross")},
  });
}

// The ends of the coordinate range are taken, in either number form.
TEST_F(QuilmarFiles, CoordinatesAtTheEndsOfTheRangeAreTaken) {
  write_still_movie(2, 2);
  const std::string polygon = "#(#(-32768 -32768.) #(32767. -32768) #(32767 32767) #(-32768 32767))";
  spit(path("still.polygon-movie"), "#((" + polygon + ") (" + polygon + "))\n");
  Outcome r = run_quilmar({path("still")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(path("still-events.text")));
}

}  // namespace
