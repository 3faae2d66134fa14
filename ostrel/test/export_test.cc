// The Postscript command on a small stored movie, without a window: every
// file it writes is read back by an outside program (netpbm for the
// pictures, ghostscript for the PostScript pages, djpeg for each frame of
// the "Jpeg" video), and the files' names and order are the command's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "capture/frame_store.h"
#include "core/globals.h"
#include "core/reader.h"
#include "core/test/expected_text.h"
#include "core/test/scratch_dir.h"
#include "images/image_size.h"
#include "models/cache.h"
#include "models/circumscription.h"
#include "models/parameters.h"
#include "ostrel/analysis.h"
#include "ostrel/app.h"
#include "ostrel/export.h"
#include "ostrel/test/jpeg_frames.h"
#include "ostrel/test/movie.h"
#include "toolkit/display.h"
#include "toolkit/panes.h"
#include "toolkit/test/drawing_session.h"

namespace {

using namespace caldrakit;
using ostrel_test::bytes_of;

// Keeps the shell from splitting or expanding a path placed in a command for runs; s itself must
// hold no single quote, which would end the quoting early.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The parentheses make a subshell, so the redirection silences both halves of an "a && b" command.
// Only exit status 0 counts as success; a missing tool makes the shell return 127, hence false.
bool runs(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

using caldratest::text_of;

// Joins seconds and nanoseconds into one number that can be compared, so 2 s and 5 ns give
// 2000000005. A file that cannot be examined gives -1, which the caller rejects.
long mtime_ns(const std::string& path) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) return -1;
  return long(s.st_mtim.tv_sec) * 1000000000L + s.st_mtim.tv_nsec;
}

TEST(PostscriptExport, EveryFileInOrderAndReadableByOutsideTools) {
  for (const char* tool : {"pnmfile", "gs", "djpeg"})
    if (!runs(std::string("command -v ") + tool)) GTEST_SKIP() << tool << " is not installed";
  caldratest::ScratchDir dir;
  library_startup();
  // The drawn pictures are made on the X server.
  toolkittest::Session session(24);
  const int n = 3;
  // Rows come before columns here and in meteor_set_pixel. The slots differ only in blue, by steps
  // of 40: slot 1 at x 1, y 2 holds 0x010228. The mask drops what x carries past 24 bits, so red
  // starts again from 0 at x 256.
  marlib::meteor_startup_offline(240, 320, n, 0);
  for (int s = 0; s < n; ++s)
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) marlib::meteor_set_pixel(s, y, x, (x * 65536 + y * 256 + s * 40) & 0xFFFFFF);
  marlib::width = 320;
  marlib::height = 240;
  marlib::twice_p = false;
  ostrel::new_indexing_p = false;
  ostrel::Analysis analysis;
  analysis.movie.emplace().polygons = ostrel_test::lifting_movie(n);
  const PolygonMovie& movie = analysis.movie->polygons;
  analysis.models.emplace();
  for (const PolygonFrame& f : movie)
    analysis.models->push_back(
        marlib::forward_simplified_minimal_polygon_kinematic_models(f, marlib::StabilityOptions{}, marlib::kinematic_models_cache));
  ostrel::mode = ostrel::Mode::MOVIE;
  ostrel::start = 0;
  // The range includes its end: 0 to 2 covers the three slots.
  ostrel::end = n - 1;
  ostrel::events = {"(SUPPORTED? 1) @ {[0,2]}", "second line"};
  ostrel::pathname = dir.path("run");

  ostrel::postscript_command(analysis);

  // The files in the order they must be written.
  const std::string base = dir.path("run");
  std::vector<std::string> expected = {base + ".Jpeg", base + ".polygon-movie"};
  for (int i = 0; i < n; ++i) {
    const std::string b = base + "-" + std::to_string(i) + "-";
    // Computed again with the options and cache used for analysis.models, because the number of
    // models decides how many numbered drawings a frame has: two would give preferred-model-0.ps
    // and preferred-model-1.ps.
    const auto preferred =
        marlib::forward_simplified_minimal_polygon_kinematic_models(movie[std::size_t(i)], marlib::StabilityOptions{}, marlib::kinematic_models_cache);
    const auto more = marlib::cardinality_circumscription(preferred);
    ASSERT_FALSE(more.empty());
    expected.push_back(b + "image.ppm");
    expected.push_back(b + "code.ppm");
    expected.push_back(b + "polygons.ps");
    expected.push_back(b + "preferred-models.kgp");
    for (std::size_t j = 0; j < preferred.size(); ++j) expected.push_back(b + "preferred-model-" + std::to_string(j) + ".ps");
    expected.push_back(b + "more-preferred-models.kgp");
    for (std::size_t j = 0; j < more.size(); ++j) expected.push_back(b + "more-preferred-model-" + std::to_string(j) + ".ps");
    expected.push_back(b + "most-preferred-model.kgp");
    expected.push_back(b + "most-preferred-model.ps");
    expected.push_back(b + "code-and-polygons.ppm");
    expected.push_back(b + "code-and-most-preferred-model.ppm");
    expected.push_back(b + "image-and-polygons.ppm");
    expected.push_back(b + "image-and-most-preferred-model.ppm");
  }
  expected.push_back(base + "-events.text");

  std::set<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(dir.dir())) written.insert(e.path().string());
  // Comparing whole sets finds a stray file as well as a missing one. The listing must be taken
  // before the "dotted" directory below adds an entry here.
  EXPECT_EQ(written, std::set<std::string>(expected.begin(), expected.end()));

  long previous = 0;
  for (const std::string& f : expected) {
    SCOPED_TRACE(f);
    const long t = mtime_ns(f);
    ASSERT_GE(t, 0);
    // Equal times pass, since files written in quick succession can share a timestamp on a coarse
    // clock.
    EXPECT_GE(t, previous) << "written before the file listed ahead of it";
    previous = t;
    const std::string ext = f.substr(f.rfind('.'));
    if (ext == ".ppm") {
      EXPECT_TRUE(runs("pnmfile " + quoted(f) + " && ppmtoppm < " + quoted(f)));
      // With a start of 0, rfind can match only at the front, so the raw PPM signature must be the
      // first two bytes.
      EXPECT_NE(text_of(f).rfind("P6", 0), std::string::npos);
    } else if (ext == ".ps") {
      // The nullpage device runs the page's program without producing a picture; BATCH and NOPAUSE
      // keep ghostscript from waiting for input.
      EXPECT_TRUE(runs("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + quoted(f)));
    } else if (ext == ".kgp") {
      Value v = read_from_string(text_of(f));
      ASSERT_TRUE(pair_p(v) && pair_p(cdr(v)));
      // "more-preferred" does not contain this text, so among the .kgp files only
      // most-preferred-model.kgp must have exactly one entry in its second element.
      if (f.find("most-preferred") != std::string::npos) {
        EXPECT_EQ(length(car(cdr(v))), 1u);
      }
    }
  }

  // Every frame of the video decodes, one a stored slot, at the frame size.
  const auto frames = ostrel_test::split_jpegs(bytes_of(base + ".Jpeg"));
  ASSERT_EQ(frames.size(), std::size_t(n));
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const std::string decoded = ostrel_test::djpeg_decoded(frames[k], dir.path("frame" + std::to_string(k)));
    EXPECT_EQ(decoded.rfind("P6\n320 240\n255\n", 0), 0u) << "frame " << k;
  }

  EXPECT_EQ(caldratest::w(read_from_string(text_of(base + ".polygon-movie"))),
            caldratest::w(polygon_movie_to_value(movie)));
  // The listing's strings, one a line.
  EXPECT_EQ(text_of(base + "-events.text"), "(SUPPORTED? 1) @ {[0,2]}\nsecond line\n");

  // A dotted pathname ("run.v1", left by RET on "run.v1.x") loses its last
  // extension once more: every file is named as for "run".
  std::filesystem::create_directory(dir.path("dotted"));
  ostrel::pathname = dir.path("dotted/run.v1");
  ostrel::postscript_command(analysis);
  std::set<std::string> dotted;
  for (const auto& e : std::filesystem::directory_iterator(dir.path("dotted"))) dotted.insert(e.path().string());
  std::set<std::string> as_run;
  // Cuts the scratch directory and the slash after it (the + 1), so "run-0-code.ppm" is expected
  // as "dotted/run-0-code.ppm".
  for (const std::string& f : expected) as_run.insert(dir.path("dotted/") + f.substr(dir.dir().size() + 1));
  EXPECT_EQ(dotted, as_run);
  marlib::meteor_shutdown_offline();
  close_display();
}

}  // namespace
