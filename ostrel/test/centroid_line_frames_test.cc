// Frames on which a vertex touches an edge within the tolerance on the line
// through the edge owner's centroid parallel to the edge, as small polygons
// with whole-pixel corners often do: the search of each gives its models,
// here under every mode and on a fresh compute server, which answers with
// the models of the search here and goes on; and a movie with such a frame,
// searched frame by frame, gives every frame's models.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "geometry/point.h"
#include "models/parameters.h"
#include "models/search.h"
#include "recognition/frame_search.h"
#include "remote/test/test_support.h"
#include "stability/kinematic.h"

namespace {

using namespace remote_test;

std::string movie_path() { return std::string(OSTREL_TEST_DATA) + "/plain-movie.polygon-movie"; }

caldrakit::PolygonMovie plain_movie() {
  return caldrakit::polygon_movie_from_value(caldrakit::read_from_string(slurp(movie_path())));
}

std::string text(const caldrakit::PolygonFrame& frame) {
  return caldrakit::write_to_string(caldrakit::polygon_frame_to_value(frame));
}

caldrakit::Polygon box(int x0, int y0, int x1, int y1) {
  auto p = [](int x, int y) { return caldrakit::Point(caldrakit::Num(x), caldrakit::Num(y)); };
  return {p(x0, y0), p(x1, y0), p(x1, y1), p(x0, y1)};
}

// Thirty small squares: an 8-pixel one with a 4-pixel one a pixel below
// it, whose lower left corner lies on the larger one's upright centre line
// and within the tolerance of both its upright edges, and 28 more apart.
caldrakit::PolygonFrame thirty_small_squares() {
  caldrakit::PolygonFrame frame{box(0, 0, 8, 8), box(4, 9, 8, 13)};
  for (int k = 2; k < 30; ++k) {
    int x = 20 * (k % 6), y = 30 + 20 * (k / 6);
    frame.push_back(box(x, y, x + 4, y + 4));
  }
  return frame;
}

struct Mode {
  const char* name;
  bool fast, cheap;
};
constexpr Mode kModes[] = {{"default", false, false}, {"-fast", true, false}, {"-cheap", true, true}};

// The search here under a mode; a stop fails the test rather than ending it.
struct Searched {
  bool stopped = true;
  marlib::ModelList models;
  std::string reply;  // as a server writes it
};
// The search's options under a mode.
marlib::StabilityOptions options_of(const Mode& mode) {
  marlib::StabilityOptions options = marlib::current_options();
  options.switches.fast = mode.fast;
  options.switches.cheap = mode.cheap;
  return options;
}

// Runs a search with a stop taken as a failure of the test, not its end,
// and what it writes on standard output left out.
template <class Search>
void without_stopping(const Mode& mode, Search search) {
  const bool panic = caldrakit::panic_p;
  caldrakit::panic_p = false;
  testing::internal::CaptureStdout();
  try {
    search();
  } catch (const caldrakit::InternalError& e) {
    ADD_FAILURE() << mode.name << ": " << e.what();
  }
  testing::internal::GetCapturedStdout();
  caldrakit::panic_p = panic;
}

Searched search_here(const caldrakit::PolygonFrame& frame, const Mode& mode) {
  Searched s;
  without_stopping(mode, [&] {
    s.models = marlib::simplified_minimal_polygon_kinematic_models(frame, options_of(mode));
    s.reply = caldrakit::write_to_string(caldrakit::list({marlib::kinematic_models_to_value(s.models)}));
    s.stopped = false;
  });
  return s;
}

struct Frame {
  const char* what;
  caldrakit::PolygonFrame (*frame)();
};

void PrintTo(const Frame& f, std::ostream* os) { *os << f.what; }

const Frame kFrames[] = {
    {"frame 20 of a plain random movie", [] { return plain_movie().at(20); }},
    {"thirty small squares", thirty_small_squares},
    {"block resting at a small square's centroid depth",
     [] { return caldrakit::PolygonFrame{box(0, 50, 10, 60), box(2, 20, 8, 55)}; }},
};

class CentroidLineFrame : public ::testing::TestWithParam<Frame> {};

TEST_P(CentroidLineFrame, SearchedHereAndAnsweredByAServer) {
  const caldrakit::PolygonFrame frame = GetParam().frame();
  for (const Mode& mode : kModes) {
    const Searched s = search_here(frame, mode);
    EXPECT_FALSE(s.stopped) << mode.name;
    EXPECT_FALSE(s.models.empty()) << mode.name;
  }
  const Searched local = search_here(frame, kModes[0]);
  const int port = free_port();
  Child child = spawn({OSTREL_PROGRAM, "-port", std::to_string(port)});
  const int fd = connect_to_child(child, port);
  if (fd < 0) {
    kill_child(child);
    ADD_FAILURE() << "no connection to the server: " << wait_for(child).err;
    return;
  }
  // Then another request, which it still serves.
  send_all(fd, "(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS " + text(frame) + ") (PING)");
  ::shutdown(fd, SHUT_WR);
  const std::string replies = receive_all(fd, 300.0);
  ::close(fd);
  const Exit end = wait_for(child, 300.0);
  EXPECT_EQ(replies, local.reply + "(0)");
  EXPECT_TRUE(end.exited && end.status == 0) << "status " << end.status << ", signal " << end.signal << ": " << end.err;
  EXPECT_EQ(end.err, "");
}

INSTANTIATE_TEST_SUITE_P(Search, CentroidLineFrame, ::testing::ValuesIn(kFrames));

// The whole movie, searched frame by frame as the programs search a
// capture, under every mode.
TEST(CentroidLineMovie, EveryFrameHasItsModels) {
  const caldrakit::PolygonMovie movie = plain_movie();
  ASSERT_EQ(movie.size(), 24u);
  for (const Mode& mode : kModes) {
    recognition::LocalFrameSearch search(options_of(mode), 1);
    marlib::MovieModels models;
    without_stopping(mode, [&] { models = search.search(movie); });
    ASSERT_EQ(models.size(), movie.size()) << mode.name;
    for (std::size_t f = 0; f < movie.size(); ++f) {
      EXPECT_FALSE(models[f].empty()) << mode.name << ", frame " << f;
      // Each frame's list is the one its own search gives.
      const Searched alone = search_here(movie[f], mode);
      EXPECT_TRUE(models[f] == alone.models) << mode.name << ", frame " << f;
    }
  }
}

}  // namespace
