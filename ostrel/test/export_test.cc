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
#include "events/primitives.h"
#include "images/image_size.h"
#include "models/cache.h"
#include "models/circumscription.h"
#include "models/parameters.h"
#include "ostrel/app.h"
#include "ostrel/commands.h"
#include "ostrel/test/movie.h"
#include "toolkit/display.h"
#include "toolkit/test/drawing_session.h"

namespace {

using namespace caldrakit;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

bool runs(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

std::vector<unsigned char> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The images of a file of JPEG images one after another: each from its
// start-of-image marker through the segments to the scan and its end marker.
std::vector<std::vector<unsigned char>> split_jpegs(const std::vector<unsigned char>& b) {
  std::vector<std::vector<unsigned char>> images;
  std::size_t p = 0;
  while (p < b.size()) {
    const std::size_t begin = p;
    if (p + 1 >= b.size() || b[p] != 0xFF || b[p + 1] != 0xD8) return images.push_back({}), images;
    p += 2;
    bool scan = false;
    while (!scan && p + 3 < b.size()) {
      if (b[p] != 0xFF) return images.push_back({}), images;
      const std::size_t length = std::size_t(b[p + 2]) << 8 | b[p + 3];
      scan = b[p + 1] == 0xDA;
      p += 2 + length;
    }
    while (p + 1 < b.size() && !(b[p] == 0xFF && b[p + 1] == 0xD9)) ++p;
    p = std::min(p + 2, b.size());
    images.emplace_back(b.begin() + long(begin), b.begin() + long(p));
  }
  return images;
}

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
  marlib::meteor_startup_offline(240, 320, n, 0);
  for (int s = 0; s < n; ++s)
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) marlib::meteor_set_pixel(s, y, x, (x * 65536 + y * 256 + s * 40) & 0xFFFFFF);
  marlib::width = 320;
  marlib::height = 240;
  marlib::twice_p = false;
  ostrel::new_indexing_p = false;
  marlib::polygon_movie = ostrel_test::lifting_movie(n);
  marlib::kinematic_models.clear();
  for (const PolygonFrame& f : marlib::polygon_movie)
    marlib::kinematic_models.push_back(marlib::forward_simplified_minimal_polygon_kinematic_models(f));
  ostrel::kinematic_models_p = true;
  ostrel::polygon_movie_p = true;
  ostrel::mode = ostrel::Mode::MOVIE;
  ostrel::start = 0;
  ostrel::end = n - 1;
  ostrel::events = {"(SUPPORTED? 1) @ {[0,2]}", "second line"};
  ostrel::pathname = dir.path("run");

  ostrel::postscript_command();

  // The files in the order they must be written.
  const std::string base = dir.path("run");
  std::vector<std::string> expected = {base + ".Jpeg", base + ".polygon-movie"};
  for (int i = 0; i < n; ++i) {
    const std::string b = base + "-" + std::to_string(i) + "-";
    const auto preferred = marlib::forward_simplified_minimal_polygon_kinematic_models(marlib::polygon_movie[i]);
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
  EXPECT_EQ(written, std::set<std::string>(expected.begin(), expected.end()));

  long previous = 0;
  for (const std::string& f : expected) {
    SCOPED_TRACE(f);
    const long t = mtime_ns(f);
    ASSERT_GE(t, 0);
    EXPECT_GE(t, previous) << "written before the file listed ahead of it";
    previous = t;
    const std::string ext = f.substr(f.rfind('.'));
    if (ext == ".ppm") {
      EXPECT_TRUE(runs("pnmfile " + quoted(f) + " && ppmtoppm < " + quoted(f)));
      EXPECT_NE(text_of(f).rfind("P6", 0), std::string::npos);
    } else if (ext == ".ps") {
      EXPECT_TRUE(runs("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + quoted(f)));
    } else if (ext == ".kgp") {
      Value v = read_from_string(text_of(f));
      ASSERT_TRUE(pair_p(v) && pair_p(cdr(v)));
      if (f.find("most-preferred") != std::string::npos) {
        EXPECT_EQ(length(car(cdr(v))), 1u);
      }
    }
  }

  // Every frame of the video decodes, one a stored slot, at the frame size.
  const auto frames = split_jpegs(bytes_of(base + ".Jpeg"));
  ASSERT_EQ(frames.size(), std::size_t(n));
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const std::string one = dir.path("frame" + std::to_string(k) + ".jpg"), out = one + ".ppm";
    std::ofstream(one, std::ios::binary).write(reinterpret_cast<const char*>(frames[k].data()), long(frames[k].size()));
    EXPECT_TRUE(runs("djpeg -ppm -outfile " + quoted(out) + " " + quoted(one))) << "frame " << k;
    EXPECT_EQ(text_of(out).rfind("P6\n320 240\n255\n", 0), 0u) << "frame " << k;
  }

  EXPECT_EQ(caldratest::w(read_from_string(text_of(base + ".polygon-movie"))),
            caldratest::w(polygon_movie_to_value(marlib::polygon_movie)));
  // The listing's strings, one a line.
  EXPECT_EQ(text_of(base + "-events.text"), "(SUPPORTED? 1) @ {[0,2]}\nsecond line\n");
  marlib::meteor_shutdown_offline();
  close_display();
}

}  // namespace
