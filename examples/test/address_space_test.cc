// The programs in a small address space (RLIMIT_AS, set by prlimit): each
// starts and does what needs little memory, and what needs the tracker's
// tables (134 MB) or its frame store ends with the capture's message
// "meteor malloc failed" (an off-line tracker of the console's: "Memory ran
// out") and status 1, not a signal before main.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/sanitizers.h"
#include "remote/test/test_support.h"

namespace {

using namespace remote_test;

constexpr const char* kSmall = "--as=67108864";   // 64 MiB
constexpr const char* kLarge = "--as=1073741824";  // 1 GiB

struct Case {
  std::string name;
  const char* limit;
  std::vector<std::string> argv;  // BASE in an argument: the scratch directory's "pick-up"
  std::string input;              // on standard input (closed after it)
  std::string request;            // sent to "-port N" appended to argv, when given
  std::vector<std::string> env;
  int status;
  std::string err;       // all of standard error, when `err_start` is empty
  std::string err_start;  // or how it starts
  std::string out;       // found in standard output (or the server's reply, whole)
};

TEST(AddressSpace, EachProgramStartsInASmallAddressSpace) {
  if (caldrakit::sanitized_build) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  const std::string dir = make_temp_dir();
  const std::string base = dir + "/pick-up";
  std::string clip_base = LIFT_CLIP;
  clip_base.erase(clip_base.size() - std::string(".Jpeg").size());
  const std::vector<Case> cases = {
      {"the console evaluates", kSmall, {CALDRAKIT_PROGRAM}, "(write 'started)\n", "", {}, 0, "", "", "STARTED"},
      {"the console's off-line capture needs the tables", kSmall, {CALDRAKIT_PROGRAM},
       "(meteor-startup-offline 240 320 2 #f)\n(write 'started)\n", "", {}, 1, "meteor malloc failed\n", "", ""},
      {"the console's off-line capture within room for the tables", kLarge, {CALDRAKIT_PROGRAM},
       "(meteor-startup-offline 240 320 2 #f)\n(meteor-shutdown-offline)\n(write 'started)\n", "", {}, 0, "", "",
       "STARTED"},
      {"the console's off-line tracker needs the tables", kSmall, {CALDRAKIT_PROGRAM},
       "(chmt \"" + clip_base + "\" \"Jpeg\" 20 10 50 20 2 30 20 8 #f #f '())\n(write 'started)\n", "", {}, 1,
       "Memory ran out: Cannot allocate memory\n", "", ""},
      {"the road's usage", kSmall, {ROAD}, "", "", {}, 2, "", "usage: road CLIP.Jpeg", ""},
      {"the road on a clip needs its store", kSmall, {ROAD, LIFT_CLIP}, "", "", {}, 1, "meteor malloc failed\n", "",
       ""},
      {"the example's writer", kSmall, {MAKE_EXAMPLE, base}, "", "", {}, 0, "", "", ""},
      {"the batch program on the example", kSmall, {QUILMAR_PROGRAM, base}, "", "", {}, 0, "", "", ""},
      {"the window program without a display", kSmall, {OSTREL_PROGRAM}, "", "", {"DISPLAY="}, 255,
       "ostrel: Cannot connect to X server: \n", "", ""},
      {"a compute server", kSmall, {OSTREL_PROGRAM}, "", "(PING)", {}, 0, "", "", "(0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {"prlimit", c.limit, "--"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const int port = c.request.empty() ? 0 : free_port();
    if (port) argv.insert(argv.end(), {"-port", std::to_string(port)});
    Child child = spawn(argv, c.env, c.input.empty() ? Stdio::kFiles : Stdio::kPipes);
    // (A script of a few lines fits in the pipe; wait_for closes it.)
    if (!c.input.empty()) {
      ASSERT_EQ(::write(child.stdin_fd, c.input.data(), c.input.size()), ssize_t(c.input.size()));
    }
    std::string reply;
    if (port) {
      const int fd = connect_to_child(child, port);
      if (fd >= 0) {
        send_all(fd, c.request);
        ::shutdown(fd, SHUT_WR);
        reply = receive_all(fd);
        ::close(fd);
      }
    }
    const Exit e = wait_for(child, 300.0);
    if (!e.exited) {
      ADD_FAILURE() << "signal " << e.signal << (e.timed_out ? " (time bound)" : "") << ": " << e.err;
      continue;
    }
    EXPECT_EQ(e.status, c.status) << e.err;
    if (c.err_start.empty())
      EXPECT_EQ(e.err, c.err);
    else
      EXPECT_EQ(e.err.rfind(c.err_start, 0), 0u) << e.err;
    if (port)
      EXPECT_EQ(reply, c.out);
    else
      EXPECT_NE(e.out.find(c.out), std::string::npos) << e.out;
  }
  // The batch program's events are those of the example.
  EXPECT_EQ(slurp(base + "-events.text"), slurp(EXAMPLES_SOURCE "/pick-up-expected-events.text"));
  std::filesystem::remove_all(dir);
}

}  // namespace
