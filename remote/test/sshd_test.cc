// Compute servers started through a real ssh: an sshd of the test's own on
// a loopback port, with a host key, a user key and a configuration of its
// own, and an rsh that runs ssh with that key and port, as a user's rsh
// does (an alternative or a link to ssh, with the user's keys).  ssh keeps
// no descriptor it inherits and takes a while before it runs the command,
// so the servers are reached only if the client watches rsh itself.
//
// The test is skipped, saying why, only where an sshd cannot be started
// here (no sshd, no ssh-keygen, or an sshd that ends at once).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "core/value.h"
#include "remote/client.h"
#include "remote/test/connected_servers.h"
#include "remote/test/test_support.h"

namespace {

using namespace caldrakit;
using namespace marlib;
using namespace remote_test;

class RealSshd : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    dir_ = make_temp_dir();
    // The commands it runs find the test server on their PATH, as a host's
    // find ostrel.
    const std::string why_not = start_sshd(sshd_, dir_, std::string(REMOTE_TEST_SERVER_DIR) + ":/usr/bin:/bin");
    if (!why_not.empty()) GTEST_SKIP() << "No sshd can be started here: " << why_not;
    setenv("PATH", (sshd_.rsh_dir + ":" + old_path_).c_str(), 1);
    servers = kNil;
  }

  void TearDown() override {
    remote_test::shut_down_connected_servers();
    setenv("PATH", old_path_.c_str(), 1);
    stop_sshd(sshd_);
    rmdir(dir_.c_str());
  }

  std::string old_path_, dir_;
  Sshd sshd_;
};

using RealSshdDeathTest = RealSshd;

TEST_F(RealSshd, ServersStartedThroughSshServe) {
  const int a = free_port(), b = free_port();
  define_server(Value("127.0.0.1"), Value(a));
  define_server(Value("localhost"), Value(b));
  program = Value("remote_test_server");
  EXPECT_EQ(write_to_string(start_servers()), "(0 0)");
  for (Value p = servers; pair_p(p); p = cdr(p))
    EXPECT_EQ(write_to_string(result(invoke_on(car(p), intern("PORT"), {}))), write_to_string(server_port(car(p))));
  EXPECT_EQ(write_to_string(result(invoke(intern("ECHO"), {Value("over ssh")}))), "\"over ssh\"");
  shutdown_servers();
  servers = kNil;
  for (int port : {a, b}) EXPECT_TRUE(wait_until_refused(port)) << port;
}

// A host without the program: the remote shell's refusal, then at once the
// client's own line.
TEST_F(RealSshdDeathTest, AHostWithoutTheProgramEndsTheStartAtOnce) {
  const int a = free_port();
  EXPECT_EXIT(
      {
        define_server(Value("127.0.0.1"), Value(a));
        program = Value("no-such-server");
        start_servers();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "no-such-server: command not found\nrsh for compute server 127\\.0\\.0\\.1:" + std::to_string(a) +
          " ended before the server could be reached\n$");
}

}  // namespace
