// The Postscript export of a real capture of the bundled clip, driven in the
// window: every file it writes, counted and named from its own model files,
// read back by outside programs (djpeg, netpbm, ghostscript), and the batch
// program's events text, made from the exported files, equal to the listing
// that the Events command shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/files.h"
#include "core/test/expected_text.h"
#include "ostrel/test/jpeg_frames.h"
#include "ostrel/test/window_session.h"

namespace {

using namespace ostrel_test;
using caldrakit::Value;

using caldratest::text_of;

// The lines of a text, each without its newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The position of the first element of `models` (a list) equal to `m`, or -1.
long position_in(const Value& models, const Value& m) {
  long k = 0;
  for (Value p = models; caldrakit::pair_p(p); p = caldrakit::cdr(p), ++k)
    if (caldrakit::equal_p(caldrakit::car(p), m)) return k;
  return -1;
}

// What the model files of frame i hold: (P_i A_i), (P_i B_i), (P_i (m_i)).
struct FrameFiles {
  Value preferred, more, most;
};

FrameFiles frame_files(const std::string& base, std::size_t i) {
  const std::string b = base + "-" + std::to_string(i) + "-";
  return {caldrakit::read_object_from_file(b + "preferred-models.kgp"),
          caldrakit::read_object_from_file(b + "more-preferred-models.kgp"),
          caldrakit::read_object_from_file(b + "most-preferred-model.kgp")};
}

// The models part of a model file's value.
Value models_of(const Value& file) { return caldrakit::car(caldrakit::cdr(file)); }

// The file names an export of n frames under "run" must leave, the model
// drawings named and counted after the export's own model files: with the
// new indexing a more-preferred drawing carries its model's position among
// the preferred ones, and the most-preferred drawing its position there,
// "#F" when it is not among them.
std::set<std::string> export_names(const std::string& dir, std::size_t n, bool new_indexing) {
  std::set<std::string> names{"run.Jpeg", "run.polygon-movie", "run-events.text"};
  for (std::size_t i = 0; i < n; ++i) {
    const std::string b = "run-" + std::to_string(i) + "-";
    for (const char* fixed : {"image.ppm", "code.ppm", "polygons.ps", "preferred-models.kgp",
                              "more-preferred-models.kgp", "most-preferred-model.kgp", "code-and-polygons.ppm",
                              "code-and-most-preferred-model.ppm", "image-and-polygons.ppm",
                              "image-and-most-preferred-model.ppm"})
      names.insert(b + fixed);
    const FrameFiles f = frame_files(dir + "/run", i);
    const Value a = models_of(f.preferred), more = models_of(f.more), m = caldrakit::car(models_of(f.most));
    for (std::size_t j = 0; j < caldrakit::length(a); ++j)
      names.insert(b + "preferred-model-" + std::to_string(j) + ".ps");
    long j = 0;
    for (Value p = more; caldrakit::pair_p(p); p = caldrakit::cdr(p), ++j) {
      const long index = new_indexing ? position_in(a, caldrakit::car(p)) : j;
      names.insert(b + "more-preferred-model-" + (index < 0 ? "#F" : std::to_string(index)) + ".ps");
    }
    const long k = position_in(a, m);
    names.insert(!new_indexing ? b + "most-preferred-model.ps"
                               : b + "most-preferred-model-" + (k < 0 ? "#F" : std::to_string(k)) + ".ps");
  }
  return names;
}

// The files of `dir` with `extension` (".ppm"), as full paths, sorted.
std::vector<std::string> files_with_extension(const std::string& dir, const std::string& extension) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == extension) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The samples of a raw PPM (P6 with a maxval below 256), or "" when it is
// none.
std::string ppm_samples(const std::string& ppm) {
  std::istringstream in(ppm);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval > 255) return "";
  const std::size_t at = std::size_t(in.tellg()) + 1;
  return at + std::size_t(width) * std::size_t(height) * 3 == ppm.size() ? ppm.substr(at) : "";
}

double squared_difference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 1e300;
  double sum = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double d = double(static_cast<unsigned char>(a[k])) - double(static_cast<unsigned char>(b[k]));
    sum += d * d;
  }
  return sum;
}

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

struct ExportSession : OstrelSession {
  // Runs an outside program to its end: its standard output, and its
  // standard error in `err`.
  std::string run(const std::vector<std::string>& argv, int* status, std::string* err = nullptr) {
    const std::string err_path = dir.path("tool.err");
    Child tool(argv, {}, err_path);
    std::string out = tool.read_rest(kPatience);
    const int s = tool.wait();
    *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    if (err != nullptr) *err = text_of(err_path);
    return out;
  }
  // Clicks Postscript and waits until the export is over (each file is
  // renamed into place whole).
  void export_to(const std::string& base) {
    click(4, 5);
    ASSERT_TRUE(export_ends(base)) << "the export never ended";
  }
};

// A text cut into its words and the single characters between them; a
// word is a run of characters other than blanks, newlines, brackets,
// braces, commas and "@".
const std::string kBetweenWords = " \n()[]{},@";

std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char ch : text) {
    if (kBetweenWords.find(ch) == std::string::npos) {
      word += ch;
      continue;
    }
    if (!word.empty()) out.push_back(word);
    word.clear();
    out.push_back(std::string(1, ch));
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// The events text with each object name of `names` replaced.
std::string renamed(const std::string& text, const std::map<std::string, std::string>& names) {
  std::string out;
  for (const std::string& piece : pieces(text)) {
    const auto c = names.find(piece);
    out += c == names.end() ? piece : c->second;
  }
  return out;
}

// The name in `ours` of each object that `theirs` (the same text with other
// object names) names by a single capital letter; a letter given two names
// is reported.
std::map<std::string, std::string> names_in(const std::string& theirs, const std::string& ours) {
  const std::vector<std::string> a = pieces(theirs), b = pieces(ours);
  std::map<std::string, std::string> names;
  if (a.size() != b.size()) return ADD_FAILURE() << "the texts have different numbers of words", names;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k] && a[k].size() == 1 && a[k][0] >= 'A' && a[k][0] <= 'Z') {
      auto [it, fresh] = names.insert({a[k], b[k]});
      if (!fresh && it->second != b[k]) ADD_FAILURE() << a[k] << " is both " << it->second << " and " << b[k];
    }
  return names;
}

// One capture serves the refusals, the whole export, the listing in the
// display pane and the batch program's agreement with it.
TEST_F(ExportSession, ExportOfACaptureAndTheBatchProgramsAgreement) {
  for (const char* tool : {"pnmfile", "gs", "djpeg"}) {
    int status = 0;
    run({"sh", "-c", std::string("command -v ") + tool}, &status);
    if (status != 0) GTEST_SKIP() << tool << " is not installed";
  }
  start({"-800x600", "-window-position", "0", "0"}, true);
  click(4, 5);
  EXPECT_TRUE(says("Can only do this in movie, polygons, or movie-and-polygons mode"));
  capture();
  click(4, 5);
  EXPECT_TRUE(says("No pathname"));
  // The whole movie saved, to compare the export's movie files with.
  set_pathname(dir.path("all"));
  click(3, 3);
  ASSERT_TRUE(appears(dir.path("all.polygon-movie")));
  ASSERT_TRUE(appears(dir.path("all.Jpeg")));
  // Events (after Models), then the export.
  key("alt+e");
  const std::string out = dir.path("out"), base = out + "/run";
  std::filesystem::create_directory(out);
  set_pathname(base);
  export_to(base);

  const Value movie = caldrakit::read_object_from_file(dir.path("all.polygon-movie"));
  const std::size_t n = caldrakit::vector_length(movie);
  ASSERT_GE(n, 11u);
  EXPECT_EQ(bytes_of(base + ".polygon-movie"), bytes_of(dir.path("all.polygon-movie")));
  EXPECT_EQ(bytes_of(base + ".Jpeg"), bytes_of(dir.path("all.Jpeg")));

  // The files, named and counted from the model files.
  const std::set<std::string> names = export_names(out, n, false);
  EXPECT_EQ(entries(out), names);
  std::size_t models = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const FrameFiles f = frame_files(base, i);
    models += caldrakit::length(models_of(f.preferred)) + caldrakit::length(models_of(f.more));
    // The most-preferred file: the frame's polygons and one model record.
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_TRUE(caldrakit::equal_p(caldrakit::car(f.most), caldrakit::vector_ref(movie, long(i))));
    EXPECT_TRUE(caldrakit::equal_p(caldrakit::car(f.preferred), caldrakit::car(f.most)));
    EXPECT_TRUE(caldrakit::equal_p(caldrakit::car(f.more), caldrakit::car(f.most)));
    ASSERT_EQ(caldrakit::length(f.most), 2u);
    const Value most = models_of(f.most);
    ASSERT_EQ(caldrakit::length(most), 1u);
    const Value m = caldrakit::car(most);
    ASSERT_TRUE(caldrakit::vector_p(m) && caldrakit::vector_length(m) > 0);
    EXPECT_EQ(caldratest::w(caldrakit::vector_ref(m, 0)), "KINEMATIC-MODEL");
  }
  EXPECT_EQ(names.size(), 2 + 11 * n + models + 1);

  // Every frame of the video decodes, and it is the picture of its own
  // frame's image file, closer to it than to the neighbours' (the clip's
  // lighting noise differs from frame to frame).  A neighbour of the very
  // same picture cannot be told apart: the device holds the clip's last
  // frame, and a capture that a busy machine ends late takes it again.
  const auto frames = split_jpegs(bytes_of(base + ".Jpeg"));
  ASSERT_EQ(frames.size(), n);
  std::vector<std::string> images;
  for (std::size_t k = 0; k < n; ++k)
    images.push_back(ppm_samples(text_of(base + "-" + std::to_string(k) + "-image.ppm")));
  for (std::size_t k = 0; k < n; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const std::string decoded = djpeg_decoded(frames[k], dir.path("frame"));
    EXPECT_EQ(decoded.rfind("P6\n320 240\n255\n", 0), 0u);
    const std::string samples = ppm_samples(decoded);
    ASSERT_EQ(samples.size(), 320u * 240 * 3);
    const double own = squared_difference(samples, images[k]);
    for (std::size_t other : {k - 1, k + 1})  // k - 1 wraps past n at frame 0
      if (other < n && images[other] != images[k]) {
        EXPECT_LT(own, squared_difference(samples, images[other])) << "frame " << other;
      }
  }
  // netpbm reads every picture: one line each, a raw PPM of the frame's size.
  std::vector<std::string> ppms = files_with_extension(out, ".ppm");
  EXPECT_EQ(ppms.size(), 6 * n);
  std::vector<std::string> argv{"pnmfile"};
  argv.insert(argv.end(), ppms.begin(), ppms.end());
  int status = 0;
  const std::vector<std::string> described = lines_of(run(argv, &status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(described.size(), ppms.size());
  for (std::size_t k = 0; k < ppms.size(); ++k)
    EXPECT_EQ(described[k], ppms[k] + ":\tPPM raw, 320 by 240  maxval 255");
  // ghostscript renders every drawing, a page each with something on it.
  std::vector<std::string> drawings = files_with_extension(out, ".ps");
  argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox"};
  argv.insert(argv.end(), drawings.begin(), drawings.end());
  std::string pages;
  run(argv, &status, &pages);
  EXPECT_EQ(status, 0) << pages;
  std::size_t marked = 0;
  for (const std::string& line : lines_of(pages))
    if (line.rfind("%%BoundingBox: ", 0) == 0 && line != "%%BoundingBox: 0 0 0 0") ++marked;
  EXPECT_EQ(marked, drawings.size()) << pages;

  // The display pane shows the listing right of the frame, one line under
  // the other, and the pathname below.
  const std::string events = text_of(base + "-events.text");
  const std::vector<std::string> listing = lines_of(events);
  ASSERT_GE(listing.size(), 2u);
  // The clip's compound events (the hand picks the red block up off the
  // blue one and puts it down again) come first and end with an empty line.
  const auto blank = std::find(listing.begin(), listing.end(), std::string());
  ASSERT_NE(blank, listing.end()) << "the compound events end with an empty line";
  for (auto line = listing.begin(); line != blank; ++line)
    EXPECT_TRUE(line->rfind("(PICK-UP MOVING RED BLUE)@", 0) == 0 || line->rfind("(PUT-DOWN MOVING RED BLUE)@", 0) == 0)
        << *line;
  std::vector<Placed> shown{{5, 350 - 5, base}};
  for (std::size_t k = 0; k < listing.size(); ++k) shown.push_back({320 + 5, int(k + 1) * 15 + 5, listing[k]});
  EXPECT_TRUE(shows_in(display_pane(), shown, {320, 0, -1, -1}));

  // The batch program on the exported files: without a colours file its
  // objects are letters; with the colours in object order, its text is the
  // program's own, byte for byte.
  ASSERT_FALSE(std::filesystem::exists(base + ".colours"));
  std::string err;
  run({OSTREL_QUILMAR, base}, &status, &err);
  ASSERT_EQ(status, 0) << err;
  const std::string lettered = text_of(base + "-events.text");
  EXPECT_NE(lettered, events);
  const std::map<std::string, std::string> colours = names_in(lettered, events);
  EXPECT_EQ(renamed(lettered, colours), events);
  const std::size_t objects = caldrakit::length(caldrakit::vector_ref(movie, 0));
  std::string vector = "#(";
  std::set<std::string> kinds;
  for (std::size_t k = 0; k < objects; ++k) {
    const auto c = colours.find(std::string(1, char('A' + k)));
    ASSERT_NE(c, colours.end()) << "object " << k << " is in no event";
    vector += (k ? " " : "") + c->second;
    kinds.insert(c->second);
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"MOVING", "RED", "BLUE"}));
  std::ofstream(base + ".colours") << vector << ")\n";
  run({OSTREL_QUILMAR, base}, &status, &err);
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(text_of(base + "-events.text"), events);

  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "");
}

// With -new-indexing only the drawings' names change: each more-preferred
// drawing and the most-preferred one carry their model's position among the
// frame's preferred models.
TEST_F(ExportSession, NewIndexingNamesTheDrawingsByTheirPreferredModels) {
  start({"-800x600", "-window-position", "0", "0", "-new-indexing"}, true);
  capture();
  const std::string out = dir.path("out"), base = out + "/run";
  std::filesystem::create_directory(out);
  set_pathname(base);
  export_to(base);
  // The Models command it ran first leaves no message, nor does the export.
  EXPECT_TRUE(says(""));
  const std::size_t n = caldrakit::vector_length(caldrakit::read_object_from_file(base + ".polygon-movie"));
  ASSERT_GE(n, 11u);
  EXPECT_EQ(entries(out), export_names(out, n, true));
  EXPECT_NE(entries(out), export_names(out, n, false)) << "the drawings are named as without the option";
  // "#F" names a most-preferred model that is not among the preferred ones;
  // the capture's models are always among them.
  for (const std::string& name : entries(out)) EXPECT_EQ(name.find("#F"), std::string::npos) << name;
  // Without the Events command the listing is empty, and so is its file.
  EXPECT_EQ(text_of(base + "-events.text"), "");

  // Another export under the same name leaves its own set alone: the frame
  // files of an earlier, longer export, or drawings it numbered otherwise,
  // go; files of other names stay.
  const std::vector<std::string> stale = {"run-0-more-preferred-model-9.ps", "run-0-preferred-model-12.ps",
                                          "run-0-most-preferred-model-#F.ps", "run-" + std::to_string(n) + "-image.ppm",
                                          "run-" + std::to_string(n) + "-most-preferred-model.kgp",
                                          "run-" + std::to_string(n + 7) + "-polygons.ps"};
  const std::vector<std::string> others = {"run-notes.text", "run2-0-image.ppm", "run-0-image.ppm.orig",
                                           "run-x-polygons.ps", "other-0-polygons.ps"};
  for (const std::string& name : stale) std::ofstream(out + "/" + name) << "earlier\n";
  for (const std::string& name : others) std::ofstream(out + "/" + name) << "other\n";
  std::filesystem::remove(base + "-events.text");
  export_to(base);
  std::set<std::string> want = export_names(out, n, true);
  for (const std::string& name : others) want.insert(name);
  EXPECT_EQ(entries(out), want);
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "");
}

// An export stopped on its way, over the set of an earlier export under the
// same name: every file of a 120-frame export, each saying whose it is.
std::map<std::string, std::string> earlier_set(const std::string& out) {
  std::map<std::string, std::string> files;
  std::vector<std::string> names{"run.Jpeg", "run.polygon-movie", "run-events.text"};
  for (int i = 0; i < 120; ++i)
    for (const char* what : {"image.ppm", "code.ppm", "polygons.ps", "preferred-models.kgp", "preferred-model-0.ps",
                             "more-preferred-models.kgp", "more-preferred-model-0.ps", "most-preferred-model.kgp",
                             "most-preferred-model.ps", "code-and-polygons.ppm", "code-and-most-preferred-model.ppm",
                             "image-and-polygons.ppm", "image-and-most-preferred-model.ppm"})
      names.push_back("run-" + std::to_string(i) + "-" + what);
  for (const std::string& name : names) {
    files[name] = "earlier " + name + "\n";
    std::ofstream(out + "/" + name) << files[name];
  }
  return files;
}

// The plain files of `dir` and what they hold; the hidden directories of
// exports under "run" apart.
std::map<std::string, std::string> files_in(const std::string& dir, std::vector<std::string>* stages) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory())
      stages->push_back(name);
    else
      files[name] = text_of(e.path().string());
  }
  return files;
}

enum class Left { kEarlierSet, kNewSet, kNoEventsText };

struct Interruption {
  const char* stop;  // where the preloaded stop sends its signal
  int sig;
  Left left;
  bool again;  // another export under the same name follows
};

std::ostream& operator<<(std::ostream& os, const Interruption& c) { return os << c.stop << " " << sigabbrev_np(c.sig); }

struct InterruptedExport : ExportSession, testing::WithParamInterface<Interruption> {};

// A stop signal while the set is written leaves the earlier set and no
// hidden directory; one while it is put in place waits until the new set
// is whole; a kill while it is put in place leaves no events text (the
// earlier one and the earlier polygon movie go first), and one at any
// moment leaves the hidden directory, which the next export under the
// same name removes along with what the interrupted one left.
TEST_P(InterruptedExport, LeavesASetThatIsWholeOrKnownIncomplete) {
  const Interruption& c = GetParam();
  const std::string out = dir.path("out"), base = out + "/run";
  std::filesystem::create_directory(out);
  const std::map<std::string, std::string> earlier = earlier_set(out);
  start({"-800x600", "-window-position", "0", "0"}, true,
        {std::string("LD_PRELOAD=") + OSTREL_EXPORT_STOP,
         std::string("EXPORT_STOP=") + c.stop + " " + sigabbrev_np(c.sig), "EXPORT_STOP_LOG=" + dir.path("stop.log")});
  capture();
  set_pathname(base);
  click(4, 5);
  app->read_rest(kPatience);
  const int status = app->wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ": " << error_output();
  EXPECT_EQ(WTERMSIG(status), c.sig);
  const std::string log = text_of(dir.path("stop.log"));
  EXPECT_EQ(log.rfind(std::string(c.stop).substr(0, 4), 0), 0u) << log;
  if (std::string(c.stop).find("last") != std::string::npos) {
    // "put N of N": the very last file.
    std::istringstream words(log);
    std::string put, n, of, total;
    words >> put >> n >> of >> total;
    EXPECT_EQ(n, total) << log;
  }

  std::vector<std::string> stages;
  const std::map<std::string, std::string> files = files_in(out, &stages);
  if (c.sig != SIGKILL) {
    EXPECT_TRUE(stages.empty()) << stages.front();
  }
  for (const std::string& stage : stages) EXPECT_EQ(stage.rfind(".run.export-", 0), 0u) << stage;
  switch (c.left) {
    case Left::kEarlierSet:
      EXPECT_TRUE(files == earlier) << files.size() << " files, " << earlier.size() << " earlier";
      break;
    case Left::kNewSet: {
      const std::size_t n = caldrakit::vector_length(caldrakit::read_object_from_file(base + ".polygon-movie"));
      EXPECT_EQ(entries(out), export_names(out, n, false));
      for (const auto& [name, text] : files) EXPECT_NE(text.rfind("earlier ", 0), 0u) << name;
      break;
    }
    case Left::kNoEventsText:
      EXPECT_EQ(files.count("run-events.text"), 0u);
      if (files.count("run.polygon-movie")) {
        EXPECT_NE(files.at("run.polygon-movie"), earlier.at("run.polygon-movie"));
      }
      EXPECT_NE(files, earlier);
      break;
  }
  if (!c.again) return;
  // The server lets the killed program's window go once it sees the
  // connection closed.
  EXPECT_TRUE(eventually(
      [&] { return run_tool(server, {"xdotool", "search", "--onlyvisible", "--name", "^ostrel$"}).empty(); },
      kPatience));
  XCloseDisplay(d);
  d = nullptr;
  window = 0;
  std::filesystem::remove(dir.path("trigger"));
  start({"-800x600", "-window-position", "0", "0"}, true,
        {std::string("LD_PRELOAD=") + OSTREL_EXPORT_STOP, "EXPORT_STAGES_LOG=" + dir.path("stages.log")});
  // The keyboard went with the window of the program killed; it follows
  // the pointer again.
  XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  capture();
  set_pathname(base);
  export_to(base);
  // The killed export's stage was still there when this one made its own:
  // from the first moment of an export on, some stage says a set is on its
  // way, which is what export_ends waits on.
  EXPECT_EQ(text_of(dir.path("stages.log")), "1\n");
  const std::size_t n = caldrakit::vector_length(caldrakit::read_object_from_file(base + ".polygon-movie"));
  EXPECT_EQ(entries(out), export_names(out, n, false));
  std::vector<std::string> none;
  for (const auto& [name, text] : files_in(out, &none)) EXPECT_NE(text.rfind("earlier ", 0), 0u) << name;
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    AtEachStage, InterruptedExport,
    testing::Values(Interruption{"put 1", SIGKILL, Left::kNoEventsText, false},
                    Interruption{"put middle", SIGKILL, Left::kNoEventsText, true},
                    Interruption{"put last", SIGKILL, Left::kNoEventsText, false},
                    Interruption{"put 1", SIGINT, Left::kNewSet, false},
                    Interruption{"put middle", SIGTERM, Left::kNewSet, false},
                    Interruption{"put last", SIGHUP, Left::kNewSet, false},
                    Interruption{"write 1", SIGINT, Left::kEarlierSet, false},
                    Interruption{"write 300", SIGTERM, Left::kEarlierSet, false},
                    Interruption{"write 700", SIGHUP, Left::kEarlierSet, false},
                    Interruption{"write 300", SIGKILL, Left::kEarlierSet, true}));

}  // namespace
