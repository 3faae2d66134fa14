// Models and Events on compute servers, set up as the README tells a user
// to: a servers file of "HOST PORT" lines, given with -servers, from which
// the program starts each server as "rsh HOST ostrel -port PORT" (here the
// rsh stand-in, which runs the command on this machine for the loopback
// names and refuses every other host; the one that behaves as ssh does; or
// ssh itself, against an sshd of the test's own) and connects to it.  With two
// servers, the events exported are those of a run on this machine alone:
// the same movie's models found by this process's own model search, and
// the events found by quilmar from them.  A host that is not known, one
// that refuses to run the server, or no rsh at all, ends the program before
// its window opens with the message the README shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/printer.h"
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
using caldratest::text_of;

// The colours file of the movie, judged from the exported picture of its
// first frame.
std::string colours_text(const PolygonFrame& frame, const std::string& ppm_path) {
  const std::vector<std::string> names = colour_names(frame, ppm_path);
  std::string text = "#(";
  for (std::size_t k = 0; k < names.size(); ++k) text += (k ? " " : "") + names[k];
  return text + ")\n";
}

// The run on this machine alone, on the movie exported under `exported`:
// the chosen model of every frame from this process's model search with
// the program's default parameters, written as the export writes it, and
// quilmar's events text from them; "" when quilmar fails.
std::string local_events(const std::string& exported, const std::string& where) {
  std::filesystem::create_directories(where);
  const PolygonMovie movie =
      caldrakit::polygon_movie_from_value(caldrakit::read_object_from_file(exported + ".polygon-movie"));
  caldrakit::library_startup();
  marlib::fast_p = false;
  marlib::cheap_p = false;
  marlib::cache_p = false;
  marlib::kinematic_models_cache.clear();
  marlib::MovieModels preferred;
  for (const PolygonFrame& frame : movie)
    preferred.push_back(marlib::forward_simplified_minimal_polygon_kinematic_models(frame, marlib::StabilityOptions{}, marlib::kinematic_models_cache));
  const marlib::MovieModels chosen = marlib::circumscription(preferred, marlib::current_switches());
  const std::string base = where + "/run";
  std::filesystem::copy_file(exported + ".polygon-movie", base + ".polygon-movie");
  for (std::size_t t = 0; t < movie.size(); ++t)
    caldrakit::write_object_to_file(
        caldrakit::list({caldrakit::polygon_frame_to_value(movie[t]),
                         marlib::kinematic_models_to_value(marlib::ModelList{chosen[t].front()})}),
        base + "-" + std::to_string(t) + "-most-preferred-model.kgp");
  std::ofstream(base + ".colours") << colours_text(movie.front(), exported + "-0-image.ppm");
  Child quilmar({OSTREL_QUILMAR, base}, {}, where + "/quilmar.stderr");
  quilmar.read_rest(kPatience);
  const int status = quilmar.wait();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "quilmar: " << text_of(where + "/quilmar.stderr");
    return "";
  }
  return text_of(base + "-events.text");
}

struct ServersCase {
  const char* name;
  // The servers file; PORT1 and PORT2 stand for two free ports.
  const char* servers;
  // Whether the hosts find "ostrel" on their PATH.
  bool installed;
  // "" when the window opens; else the beginning of the line of error
  // output with which the program ends, with status 1.
  const char* refusal;
  // Whether the program finds rsh on its PATH.
  bool rsh = true;
  // The rsh it finds: the stand-in of remote/test/bin, or the one as ssh is
  // (remote/test/ssh-bin), which keeps no descriptor it inherits and takes a
  // second before it runs the server.
  const char* rsh_dir = OSTREL_RSH_DIR;
  // Whether rsh is ssh itself, against an sshd of the test's own on a
  // loopback port whose commands find the ostrel built on their PATH.
  bool over_ssh = false;
};

void PrintTo(const ServersCase& c, std::ostream* out) { *out << c.name; }

const ServersCase servers_cases[] = {
    {"TwoServers", "localhost PORT1\n127.0.0.1 PORT2\n", true, ""},
    {"TwoServersThroughAnRshAsSshIs", "localhost PORT1\n127.0.0.1 PORT2\n", true, "", true, OSTREL_SSH_RSH_DIR},
    {"TwoServersThroughSsh", "localhost PORT1\n127.0.0.1 PORT2\n", true, "", true, OSTREL_RSH_DIR, true},
    // rsh refuses the host, which is not known either.
    {"UnknownHost", "no-such-host.invalid PORT1\n", true, "error looking up host no-such-host.invalid:"},
    // The host does not run the server: rsh ends, and so does the program,
    // at once.
    {"HostWithoutTheProgram", "localhost PORT1\n", false, "rsh for compute server localhost:"},
    // No rsh to start the server with.
    {"NoRsh", "localhost PORT1\n", true, "rsh: cannot be started for compute server localhost:", false},
};

struct ServersFile : OstrelSession, testing::WithParamInterface<ServersCase> {
  std::string old_path;
  remote_test::Sshd sshd;
  void SetUp() override { old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : ""; }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    OstrelSession::TearDown();
    remote_test::stop_sshd(sshd);
  }
};

TEST_P(ServersFile, ModelsAndEventsOnTheServersOfTheFile) {
  const ServersCase& c = GetParam();
  // The hosts run "ostrel" from their PATH: here, the one built.
  const std::string path = !c.rsh       ? std::string(OSTREL_BIN_DIR) + ":/nonexistent"
                           : c.installed ? std::string(OSTREL_BIN_DIR) + ":" + c.rsh_dir + ":" + old_path
                                         : std::string(c.rsh_dir) + ":/usr/bin:/bin";
  setenv("PATH", path.c_str(), 1);
  if (c.over_ssh) {
    std::filesystem::create_directory(dir.path("sshd"));
    const std::string why_not =
        remote_test::start_sshd(sshd, dir.path("sshd"), std::string(OSTREL_BIN_DIR) + ":/usr/bin:/bin");
    if (!why_not.empty()) GTEST_SKIP() << "No sshd can be started here: " << why_not;
    setenv("PATH", (sshd.rsh_dir + ":" + old_path).c_str(), 1);
  }
  const int ports[2] = {remote_test::free_port(), remote_test::free_port()};
  std::ofstream(dir.path("cluster.servers"))
      << remote_test::replaced(remote_test::replaced(c.servers, "PORT1", std::to_string(ports[0])), "PORT2",
                               std::to_string(ports[1]));
  const std::vector<std::string> args{"-servers", dir.path("cluster"), "-800x600", "-window-position", "0", "0"};

  if (*c.refusal != '\0') {
    // The program ends, with status 1, before it opens its window.
    std::vector<std::string> argv{OSTREL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    Child program(argv, {server.display_env()}, dir.path("stderr"));
    program.read_rest(std::chrono::seconds(600));
    const int status = program.wait();
    ASSERT_TRUE(WIFEXITED(status)) << error_output();
    EXPECT_EQ(WEXITSTATUS(status), 1) << error_output();
    // The program's last words, and rsh's own refusal, which rsh, started
    // in the background, may write after them.
    const std::string text = error_output();
    EXPECT_TRUE(text.rfind(c.refusal, 0) == 0 || text.find(std::string("\n") + c.refusal) != std::string::npos)
        << text;
    const auto deadline = WindowClock::now() + kPatience;
    while (error_output().find("rsh: ") == std::string::npos && WindowClock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(error_output().find("rsh: "), std::string::npos) << error_output();
    EXPECT_EQ(run_tool(server, {"xdotool", "search", "--name", "^ostrel$"}), "");
    return;
  }

  // Each call of rsh is logged, one argument a line.
  const std::string rsh_log = dir.path("rsh");
  std::filesystem::create_directory(rsh_log);
  start(args, true, {"RSH_LOG=" + rsh_log});
  std::multiset<std::string> calls;
  for (const auto& e : std::filesystem::directory_iterator(rsh_log)) calls.insert(text_of(e.path().string()));
  EXPECT_EQ(calls, (std::multiset<std::string>{"localhost\nostrel\n-port\n" + std::to_string(ports[0]) + "\n",
                                               "127.0.0.1\nostrel\n-port\n" + std::to_string(ports[1]) + "\n"}));
  capture();
  // Models, then Events, each on the servers.
  click(4, 0);
  click(5, 3);
  set_pathname(dir.path("run"));
  click(4, 5);
  const std::string events_file = dir.path("run-events.text");
  ASSERT_TRUE(appears(events_file)) << error_output();
  EXPECT_TRUE(says(""));
  EXPECT_EQ(quit(), 0);
  // The servers that served, in the order of the file.
  EXPECT_EQ(error_output(), "Compute servers serving this run: localhost:" + std::to_string(ports[0]) +
                                " 127.0.0.1:" + std::to_string(ports[1]) + "\n");
  for (int port : ports) EXPECT_TRUE(remote_test::wait_until_refused(port, 120.0)) << "the server on " << port;

  const std::string shown = text_of(events_file);
  ASSERT_NE(shown.find("\n\n"), std::string::npos) << shown;
  EXPECT_EQ(shown, local_events(dir.path("run"), dir.path("local")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ServersFile, testing::ValuesIn(servers_cases),
                         [](const testing::TestParamInfo<ServersCase>& info) { return std::string(info.param.name); });

}  // namespace
