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
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

const char* const kSshd = "/usr/sbin/sshd";  // sshd runs only by its absolute name

class RealSshd : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    dir_ = make_temp_dir();
    if (access(kSshd, X_OK) != 0) GTEST_SKIP() << "No sshd can be started here: " << kSshd << " is not installed";
    for (const char* key : {"host_key", "user_key"}) {
      Child keygen;
      try {
        keygen = spawn({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", dir_ + "/" + key});
      } catch (const std::exception&) {
        GTEST_SKIP() << "No sshd can be started here: ssh-keygen cannot be run";
      }
      Exit e = wait_for(keygen);
      ASSERT_TRUE(e.exited && e.status == 0) << "ssh-keygen: " << e.err;
    }
    write(dir_ + "/authorized_keys", slurp(dir_ + "/user_key.pub"));
    // sshd wants its privilege-separation directory; root can make it.
    struct stat st;
    if (stat("/run/sshd", &st) != 0 && geteuid() == 0) mkdir("/run/sshd", 0755);
    port_ = free_port();
    write(dir_ + "/sshd_config", "ListenAddress 127.0.0.1\n"
                                 "Port " + std::to_string(port_) + "\n"
                                 "HostKey " + dir_ + "/host_key\n"
                                 "AuthorizedKeysFile " + dir_ + "/authorized_keys\n"
                                 "PidFile " + dir_ + "/sshd.pid\n"
                                 "StrictModes no\n"
                                 "UsePAM no\n"
                                 "PasswordAuthentication no\n"
                                 "KbdInteractiveAuthentication no\n"
                                 "PermitRootLogin prohibit-password\n");
    sshd_ = spawn({kSshd, "-D", "-e", "-f", dir_ + "/sshd_config"});
    // Ready once it listens; one that ends first cannot be started here.
    const int fd = connect_to_child(sshd_, port_, 120.0);
    if (fd < 0) {
      Exit e = wait_for(sshd_, 10.0);
      sshd_.pid = -1;
      if (e.timed_out) FAIL() << "sshd did not listen within two minutes: " << e.err;
      GTEST_SKIP() << "No sshd can be started here: " << kSshd << " ended at once: " << e.err;
    }
    close(fd);
    // The rsh: ssh with the test's key and port, asking nothing.
    mkdir((dir_ + "/bin").c_str(), 0700);
    write(dir_ + "/bin/rsh", "#!/bin/sh\nexec ssh -F /dev/null -i " + dir_ + "/user_key -p " + std::to_string(port_) +
                                 " -o IdentitiesOnly=yes -o StrictHostKeyChecking=no"
                                 " -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR \"$@\"\n");
    chmod((dir_ + "/bin/rsh").c_str(), 0700);
    setenv("PATH", (dir_ + "/bin:" + old_path_).c_str(), 1);
    servers = kNil;
  }

  void TearDown() override {
    remote_test::shut_down_connected_servers();
    setenv("PATH", old_path_.c_str(), 1);
    if (sshd_.pid > 0) {
      kill(sshd_.pid, SIGTERM);
      wait_for(sshd_);
    }
    for (const char* name : {"host_key", "host_key.pub", "user_key", "user_key.pub", "authorized_keys",
                             "sshd_config", "sshd.pid", "bin/rsh"})
      unlink((dir_ + "/" + name).c_str());
    rmdir((dir_ + "/bin").c_str());
    rmdir(dir_.c_str());
  }

  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  std::string old_path_, dir_;
  int port_ = -1;
  Child sshd_;
};

using RealSshdDeathTest = RealSshd;

// The remote command finds the server by its full name: the PATH of a
// command run by sshd is the login's, not the test's.
const std::string kServer = std::string(REMOTE_TEST_SERVER_DIR) + "/remote_test_server";

TEST_F(RealSshd, ServersStartedThroughSshServe) {
  const int a = free_port(), b = free_port();
  define_server(Value("127.0.0.1"), Value(a));
  define_server(Value("localhost"), Value(b));
  program = Value(kServer);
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
        program = Value(dir_ + "/no-such-server");
        start_servers();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "no-such-server: No such file or directory\nrsh for compute server 127\\.0\\.0\\.1:" + std::to_string(a) +
          " ended before the server could be reached\n$");
}

}  // namespace
