// The Models and Events commands in the window, on this machine's model
// search and through two compute servers started on loopback: what the
// panes show while they run and after, the models and events the export
// writes (judged against the library's own model search and against
// quilmar), and the servers' end when the program quits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/reader.h"
#include "geometry/point.h"
#include "images/image.h"
#include "images/pnm.h"
#include "models/cache.h"
#include "models/circumscription.h"
#include "models/parameters.h"
#include "ostrel/test/colour_names.h"
#include "ostrel/test/window_session.h"
#include "remote/test/test_support.h"
#include "stability/kinematic.h"

namespace {

using namespace ostrel_test;
using caldrakit::PolygonFrame;
using caldrakit::PolygonMovie;
using marlib::ModelList;
using Picture = std::vector<unsigned long>;

using caldratest::text_of;

PolygonMovie read_movie(const std::string& path) {
  return caldrakit::polygon_movie_from_value(caldrakit::read_object_from_file(path));
}

// A frame's model file of the export: its polygons and its list of models.
struct ModelFile {
  PolygonFrame polygons;
  ModelList models;
};
ModelFile read_model_file(const std::string& path) {
  caldrakit::Value v = caldrakit::read_object_from_file(path);
  return {caldrakit::polygon_frame_from_value(caldrakit::car(v)),
          marlib::kinematic_models_from_value(caldrakit::car(caldrakit::cdr(v)))};
}

// The model search of this process on every frame, with the program's
// default parameters: the preferred models of each frame, and the one model
// per frame that the circumscription chooses.
struct LocalModels {
  marlib::MovieModels preferred, chosen;
};
LocalModels local_models(const PolygonMovie& movie) {
  caldrakit::library_startup();
  marlib::fast_p = false;
  marlib::cheap_p = false;
  marlib::cache_p = false;
  marlib::kinematic_models_cache.clear();
  LocalModels out;
  for (const PolygonFrame& frame : movie)
    out.preferred.push_back(
        marlib::forward_simplified_minimal_polygon_kinematic_models(frame, marlib::StabilityOptions{}, marlib::kinematic_models_cache));
  out.chosen = marlib::circumscription(out.preferred, marlib::current_switches());
  return out;
}

struct ModelsSession : OstrelSession {
  std::string old_path;

  void SetUp() override { old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""; }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    OstrelSession::TearDown();
  }

  // The compute servers are started through the rsh stand-in, which runs
  // "ostrel -port N" from PATH: first on PATH is a wrapper that runs the
  // program and then writes its exit status to server-N.exit, whole.
  void put_servers_on_path() {
    const std::string bin = dir.path("bin");
    std::filesystem::create_directory(bin);
    {
      std::ofstream wrapper(bin + "/ostrel");
      // The server's process number goes to server-N.pid, whole.
      wrapper << "#!/bin/sh\n'" << OSTREL_PROGRAM << "' \"$@\" &\npid=$!\n"
              << "printf '%s\\n' \"$pid\" > '" << dir.dir() << "/.server-'\"$2\"'.pid' &&\n"
              << "  mv '" << dir.dir() << "/.server-'\"$2\"'.pid' '" << dir.dir() << "/server-'\"$2\"'.pid'\n"
              << "wait $pid\nstatus=$?\n"
              << "printf '%s\\n' \"$status\" > '" << dir.dir() << "/.server-'\"$2\"'.part' &&\n"
              << "  mv '" << dir.dir() << "/.server-'\"$2\"'.part' '" << dir.dir() << "/server-'\"$2\"'.exit'\n"
              << "exit $status\n";
    }
    ASSERT_EQ(::chmod((bin + "/ostrel").c_str(), 0755), 0);
    setenv("PATH", (bin + ":" + OSTREL_RSH_DIR + ":" + old_path).c_str(), 1);
  }
  // The exit status the server on `port` ended with, once it has ended.
  std::string server_exit(int port) {
    const std::string path = dir.path("server-" + std::to_string(port) + ".exit");
    if (!appears(path)) return "still running";
    return text_of(path);
  }

  Window status_pane() { return child_at(2, 517); }

  // What the pane holds now.
  Picture now(Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    return grab(w, a.width, a.height);
  }
  // Whether pictures p and q of pane w agree within the rectangle.
  bool agree(Window w, const Picture& p, const Picture& q, int x0, int y0, int x1, int y1) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    const std::size_t size = std::size_t(a.width) * std::size_t(a.height);
    if (p.size() != size || q.size() != size) return false;  // no image of the pane
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (p[std::size_t(y * a.width + x)] != q[std::size_t(y * a.width + x)]) return false;
    return true;
  }
  // Pane w with every line of `lines` drawn from (x, first_baseline), one
  // line height (15) apart: the single-line pictures laid over each other.
  Picture lines_picture(Window w, int x, int first_baseline, const std::vector<std::string>& lines) {
    Picture all = expected(w, x, first_baseline, "");
    const unsigned long white = WhitePixel(d, 0);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      Picture one = expected(w, x, first_baseline + 15 * int(k), lines[k]);
      for (std::size_t p = 0; p < all.size(); ++p)
        if (one[p] != white) all[p] = one[p];
    }
    return all;
  }

  // Waits until the command started by a click has run to its end: its
  // model overlay ("Stable" or "Unstable" under the frame) is shown, which
  // no frame has before the models are computed, and the status pane is
  // back at "Tyi".
  bool ran_to_end() {
    const Window pane = display_pane();
    const Picture stable = expected(pane, 5, 350 - 25, "Stable"), unstable = expected(pane, 5, 350 - 25, "Unstable");
    const Picture idle = expected(status_pane(), 11, 14, "Tyi");
    return eventually(
        [&] {
          // The overlay first: the status pane may read "Tyi" before the
          // click is taken, never once the overlay is there.
          const Picture shown = now(pane);
          return (agree(pane, shown, stable, 0, 300, 320, 331) || agree(pane, shown, unstable, 0, 300, 320, 331)) &&
                 now(status_pane()) == idle;
        },
        kPatience);
  }
};

// The models of every frame on this machine: the message pane, which told
// each frame's counts while they were computed, is empty after the last
// frame, and one model is kept per frame.
TEST_F(ModelsSession, ModelsOnThisMachineEndWithAnEmptyMessageAndOneModelPerFrame) {
  start({"-800x600", "-window-position", "0", "0"}, true);
  capture();
  click(4, 0);
  ASSERT_TRUE(ran_to_end()) << "Models never ended";
  EXPECT_TRUE(says(""));
  // One model per frame is left: the first is also the last.
  click(2, 0);
  EXPECT_TRUE(says("First model"));
  click(3, 0);
  EXPECT_TRUE(says("Last model"));
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "");
}

// Events through two compute servers: the models and the events come back
// as this machine computes them, the listing is shown and exported, and
// both servers end with the program.
TEST_F(ModelsSession, EventsThroughTwoServersAgreeWithTheLocalComputation) {
  put_servers_on_path();
  const int ports[2] = {remote_test::free_port(), remote_test::free_port()};
  {
    std::ofstream servers(dir.path("s.servers"));
    servers << "localhost " << ports[0] << "\nlocalhost " << ports[1] << "\n";
  }
  start({"-servers", dir.path("s"), "-800x600", "-window-position", "0", "0"}, true);
  capture();
  // Events computes the models first, on the servers: nothing is told per
  // frame.
  click(5, 3);
  ASSERT_TRUE(ran_to_end()) << "Events never ended";
  EXPECT_TRUE(says(""));
  click(2, 0);
  EXPECT_TRUE(says("First model"));
  click(3, 0);
  EXPECT_TRUE(says("Last model"));
  set_pathname(dir.path("run"));
  click(4, 5);
  const std::string events_file = dir.path("run-events.text");
  ASSERT_TRUE(appears(events_file));
  // The listing in the display pane, right of the frame, is the file's.
  const std::vector<std::string> lines = caldrakit::read_file_lines(events_file);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), ""), lines.end()) << "the separator line";
  {
    const Window pane = display_pane();
    const Picture want = lines_picture(pane, 325, 20, lines);
    EXPECT_TRUE(eventually([&] { return agree(pane, now(pane), want, 320, 0, 790, 350); }, kPatience))
        << "the events listing is not the exported one";
  }
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(error_output(), "Compute servers serving this run: localhost:" + std::to_string(ports[0]) +
                                " localhost:" + std::to_string(ports[1]) + "\n");
  for (int port : ports) {
    EXPECT_EQ(server_exit(port), "0\n") << "server on port " << port;
    EXPECT_TRUE(remote_test::wait_until_refused(port, 120.0)) << "port " << port;
  }

  // The chosen model of every frame is the one this process chooses on the
  // exported movie, and it is among the frame's preferred models.
  const PolygonMovie movie = read_movie(dir.path("run.polygon-movie"));
  ASSERT_GE(movie.size(), 11u);
  const LocalModels local = local_models(movie);
  for (std::size_t t = 0; t < movie.size(); ++t) {
    SCOPED_TRACE("frame " + std::to_string(t));
    const std::string frame = dir.path("run-" + std::to_string(t) + "-");
    const ModelFile most = read_model_file(frame + "most-preferred-model.kgp");
    const ModelFile preferred = read_model_file(frame + "preferred-models.kgp");
    EXPECT_TRUE(most.polygons == movie[t]);
    ASSERT_EQ(most.models.size(), 1u);
    ASSERT_EQ(local.chosen[t].size(), 1u);
    EXPECT_TRUE(most.models.front() == local.chosen[t].front());
    EXPECT_NE(std::find(preferred.models.begin(), preferred.models.end(), most.models.front()),
              preferred.models.end());
  }

  // quilmar, on the exported files and the objects' colours, writes the
  // same events text.
  const std::string shown_events = text_of(events_file);
  std::vector<std::string> names = colour_names(movie[0], dir.path("run-0-image.ppm"));
  {
    std::ofstream colours(dir.path("run.colours"));
    colours << "#(";
    for (std::size_t k = 0; k < names.size(); ++k) colours << (k ? " " : "") << names[k];
    colours << ")\n";
  }
  std::filesystem::remove(events_file);
  Child quilmar({OSTREL_QUILMAR, dir.path("run")}, {}, dir.path("quilmar.stderr"));
  quilmar.read_rest(kPatience);
  const int status = quilmar.wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text_of(dir.path("quilmar.stderr"));
  EXPECT_EQ(text_of(events_file), shown_events);
}

// A compute server that ends (its host goes down) while the program runs
// abandons the command that needed it with the server's message; the movie
// is kept, and the same command then runs on the servers left.
TEST_F(ModelsSession, AServerThatEndsAbandonsTheCommandAndTheOthersGoOn) {
  struct Case {
    const char* command;
    int column, row;  // its button
  };
  const Case cases[] = {{"Models", 4, 0}, {"Events", 5, 3}};
  put_servers_on_path();
  const int ports[3] = {remote_test::free_port(), remote_test::free_port(), remote_test::free_port()};
  {
    std::ofstream servers(dir.path("s.servers"));
    for (int port : ports) servers << "localhost " << port << "\n";
  }
  start({"-servers", dir.path("s"), "-800x600", "-window-position", "0", "0"}, true);
  capture();
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.command);
    const int port = ports[k];
    const std::string pid_file = dir.path("server-" + std::to_string(port) + ".pid");
    ASSERT_TRUE(appears(pid_file));
    ASSERT_EQ(::kill(pid_t(std::stol(text_of(pid_file))), SIGKILL), 0);
    ASSERT_EQ(server_exit(port), "137\n") << "the server on " << port << " was killed";
    click(c.column, c.row);
    EXPECT_TRUE(says("Compute server localhost:" + std::to_string(port) + " closed the connection"))
        << error_output();
    // Again, without that server.
    click(c.column, c.row);
    ASSERT_TRUE(ran_to_end()) << c.command << " never ended";
    EXPECT_TRUE(says(""));
  }
  set_pathname(dir.path("run"));
  click(4, 5);
  ASSERT_TRUE(appears(dir.path("run-events.text")));
  // The listing of the Events that ran: at least its separator line.
  EXPECT_NE(text_of(dir.path("run-events.text")), "");
  EXPECT_EQ(quit(), 0);
  // Nothing but the servers of the run and the wrapper's shell telling of
  // the servers killed.
  std::string said = error_output();
  for (std::size_t at; (at = said.find("Killed\n")) != std::string::npos;) said.erase(at, 7);
  std::string serving = "Compute servers serving this run:";
  for (int port : ports) serving += " localhost:" + std::to_string(port);
  EXPECT_EQ(said, serving + "\n");
  EXPECT_EQ(server_exit(ports[2]), "0\n");
}

}  // namespace
