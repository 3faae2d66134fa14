// The client side against real compute servers on this machine, started
// through the rsh stand-in of test/bin.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/value.h"
#include "remote/client.h"
#include "remote/server.h"
#include "remote/test/test_support.h"

namespace {

using namespace caldrakit;
using namespace marlib;
using namespace remote_test;

double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double cpu_seconds() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    std::string path = std::string(REMOTE_TEST_BIN_DIR) + ":" + REMOTE_TEST_SERVER_DIR + ":" + old_path_;
    setenv("PATH", path.c_str(), 1);
    dir_ = make_temp_dir();
    log_ = dir_ + "/rsh.log";
    setenv("RSH_LOG", log_.c_str(), 1);
    program = Value("remote_test_server");
    servers = kNil;
  }
  void TearDown() override {
    // Leave no server running: shut down every connected one.
    bool connected = false;
    for (Value p = servers; pair_p(p); p = cdr(p))
      if (server_output_port(car(p)).truthy()) connected = true;
    if (connected) shutdown_servers();
    servers = kNil;
    unlink(log_.c_str());
    rmdir(dir_.c_str());
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("RSH_LOG");
  }
  // The rsh calls made so far, each as its argument list.
  std::vector<std::vector<std::string>> rsh_calls() {
    std::vector<std::vector<std::string>> calls(1);
    std::string text = slurp(log_), line;
    for (char c : text) {
      if (c != '\n') {
        line.push_back(c);
      } else if (line.empty()) {
        calls.emplace_back();
      } else {
        calls.back().push_back(line);
        line.clear();
      }
    }
    calls.pop_back();
    return calls;
  }
  std::string old_path_, dir_, log_;
};

Value sym(const char* s) { return intern(s); }

TEST_F(Client, NoServersStartsNothing) {
  EXPECT_TRUE(null_p(start_servers()));
  EXPECT_TRUE(rsh_calls().empty());
  EXPECT_FALSE(shutdown_servers().truthy());
}

TEST_F(Client, ServersStartInReverseDefinitionOrderAndTheFirstInvokeGoesToTheNewest) {
  int a = free_port(), b = free_port();
  define_server(Value("127.0.0.1"), Value(a));
  define_server(Value("localhost"), Value(b));
  EXPECT_EQ(write_to_string(start_servers()), "(0 0)");
  auto calls = rsh_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"localhost", "remote_test_server", "-port", std::to_string(b)}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"127.0.0.1", "remote_test_server", "-port", std::to_string(a)}));
  EXPECT_TRUE(integer_p(result(invoke(sym("PORT"), {}))));
  Value first = invoke(sym("PORT"), {});
  EXPECT_EQ(integer_value(result(first)), b);
}

// Idle servers are used in list order; when all are busy the next request
// goes to the first one whose reply is there.
TEST_F(Client, InvokeSpreadsOverIdleServersAndCollectsWithDeresult) {
  int a = free_port(), b = free_port();
  define_server(Value("127.0.0.1"), Value(a));
  define_server(Value("127.0.0.1"), Value(b));
  start_servers();
  Value slow = invoke(sym("SLEEP"), {Value(600), Value("slow")});  // on b
  Value fast = invoke(sym("SLEEP"), {Value(50), Value("fast")});   // on a
  Value third = invoke(sym("PORT"), {});  // waits; a answers first
  EXPECT_EQ(integer_value(result(third)), a);
  EXPECT_FALSE(invocation_result_p(slow).truthy());
  Value shape = make_vector({list({slow, fast}), list({third}), Value("x"), Value(7)});
  Value got = deresult(shape);
  EXPECT_EQ(write_to_string(got), "#((\"slow\" \"fast\") (" + std::to_string(a) + ") \"x\" 7)");
}

TEST_F(Client, InvokeOnTwiceReadsTheFirstReplyBeforeSending) {
  define_server(Value("127.0.0.1"), Value(free_port()));
  start_servers();
  Value s = car(servers);
  Value one = invoke_on(s, sym("ECHO"), {Value(1)});
  Value two = invoke_on(s, sym("ECHO"), {list({Value(2), Value(2.5)})});
  EXPECT_TRUE(invocation_result_p(one).truthy());
  EXPECT_EQ(write_to_string(invocation_result(one)), "1");
  EXPECT_TRUE(eq_p(server_invocation(s), two));
  EXPECT_EQ(write_to_string(result(two)), "(2 2.5)");
  EXPECT_FALSE(server_invocation(s).truthy());
  // Already read: answered from the invocation, nothing more is read.
  EXPECT_EQ(write_to_string(result(one)), "1");
  EXPECT_EQ(write_to_string(result(two)), "(2 2.5)");
}

TEST_F(Client, RepliesReadBackAsEqualValues) {
  define_server(Value("127.0.0.1"), Value(free_port()));
  start_servers();
  Value s = car(servers);
  const std::vector<std::string> texts = {
      "()", "#T", "#F", "-12", "0.15", "100.", "\"a \\\"quoted\\\" \\\\ text\"", "\\a\\b",
      "#(KINEMATIC-MODEL #(#(#F #T) #(#F #F)) #(#T) #(#T) #(#F) #(#T #F))", "(1 . 2)", "#\\space"};
  for (const std::string& t : texts) {
    Value v = read_from_string(t);
    Value back = result(invoke_on(s, sym("ECHO"), {v}));
    EXPECT_TRUE(equal_p(v, back)) << t;
    EXPECT_EQ(write_to_string(back), t);
  }
}

TEST_F(Client, DeresultCopiesRecordsAndLeavesAtomsAlone) {
  Value record = make_vector({sym("CONTACT"), Value(1), Value(2)});
  Value copy = deresult(record);
  EXPECT_TRUE(equal_p(copy, record));
  EXPECT_FALSE(eq_p(copy, record));
  Value s = Value("text");
  EXPECT_TRUE(eq_p(deresult(s), s));
  Value improper = cons(Value(1), Value(2));
  EXPECT_EQ(write_to_string(deresult(improper)), "(1 . 2)");
}

TEST_F(Client, ShutdownReadsAPendingReplyThenStopsEveryServer) {
  int a = free_port();
  define_server(Value("127.0.0.1"), Value(a));
  start_servers();
  Value s = car(servers);
  Value pending = invoke_on(s, sym("SLEEP"), {Value(100), Value("done")});
  EXPECT_FALSE(shutdown_servers().truthy());
  EXPECT_TRUE(invocation_result_p(pending).truthy());
  EXPECT_EQ(write_to_string(invocation_result(pending)), "\"done\"");
  EXPECT_FALSE(server_invocation(s).truthy());
  EXPECT_FALSE(server_input_port(s).truthy());
  EXPECT_FALSE(server_output_port(s).truthy());
  EXPECT_EQ(length(servers), 1u);
  // The server has gone: its port refuses connections.
  int fd = -1;
  for (int i = 0; i < 100 && (fd = connect_loopback(a, 0.0)) >= 0; ++i) {
    close(fd);
    usleep(20000);
  }
  EXPECT_LT(fd, 0);
}

TEST_F(Client, WaitingForABusyServerSleepsInsteadOfSpinning) {
  define_server(Value("127.0.0.1"), Value(free_port()));
  start_servers();
  double cpu = cpu_seconds(), wall = now();
  invoke(sym("SLEEP"), {Value(800), Value(1)});
  Value next = invoke(sym("ECHO"), {Value(2)});  // waits for the first reply
  EXPECT_EQ(write_to_string(result(next)), "2");
  EXPECT_GE(now() - wall, 0.7);
  EXPECT_LT(cpu_seconds() - cpu, 0.2);
}

TEST_F(Client, ConnectionIsRetriedWhileTheServerIsStarting) {
  int port = free_port();
  Child c = spawn({"remote_test_server", "-delay", "1200", "-port", std::to_string(port)});
  double start = now();
  open_connection_to_server("127.0.0.1", port);
  EXPECT_GE(now() - start, 1.0);
  std::shared_ptr<Connection> conn = get_in();
  send_all(conn->fd(), "(PING)");
  EXPECT_EQ(receive(conn->fd(), 3), "(0)");
  conn.reset();
  detail::set_current_connection(nullptr);
  Exit e = wait_for(c);
  EXPECT_EQ(e.status, 0);
}

using ClientDeathTest = Client;

TEST_F(ClientDeathTest, ConnectionRefusedPastTheBudgetIsANativePanic) {
  int port = free_port();
  EXPECT_EXIT(detail::open_connection_to_server("127.0.0.1", port, 3), ::testing::ExitedWithCode(1),
              "^panic: Call to connect failed\n$");
}

TEST_F(ClientDeathTest, UnknownHostEndsTheClient) {
  EXPECT_EXIT(open_connection_to_server("no-such-host.invalid", 7000), ::testing::ExitedWithCode(1),
              "^error looking up host: ");
  // A dotted quad is looked up by address; one the host database does not
  // know fails the same way.
  EXPECT_EXIT(open_connection_to_server("10.255.255.1", 7000), ::testing::ExitedWithCode(1),
              "^error looking up host: ");
}

// Host names and ports go to rsh as separate arguments, and only after they
// have been checked; nothing is started when one is refused.
TEST_F(ClientDeathTest, MalformedServerEntriesAreRefusedBeforeAnythingStarts) {
  struct Case {
    Value host, port;
    const char* message;
  };
  const std::vector<Case> cases = {
      {Value("h1; touch /tmp/x"), Value(7000), "Invalid compute-server host name: \"h1; touch /tmp/x\""},
      {Value("-oProxyCommand=x"), Value(7000), "Invalid compute-server host name: \"-oProxyCommand=x\""},
      {Value("a b"), Value(7000), "Invalid compute-server host name: \"a b\""},
      {Value(""), Value(7000), "Invalid compute-server host name: \"\""},
      {Value(12), Value(7000), "Invalid compute-server host name: 12"},
      {Value("localhost"), Value("7000"), "Invalid compute-server port: \"7000\""},
      {Value("localhost"), Value(7000.0), "Invalid compute-server port: 7000."},
      {Value("localhost"), Value(65536), "Invalid compute-server port: 65536"},
  };
  for (const Case& c : cases) {
    servers = kNil;
    define_server(Value("localhost"), Value(free_port()));
    define_server(c.host, c.port);
    EXPECT_EXIT(start_servers(), ::testing::ExitedWithCode(1),
                std::string("^\\*\\*\\*\\*\\* START-SERVERS ") + c.message);
  }
  servers = kNil;
  EXPECT_TRUE(rsh_calls().empty());
}

TEST(HostNames, ValidHostNames) {
  for (const char* h : {"localhost", "h1", "compute-7.lab.example", "10.0.0.7", "a"})
    EXPECT_TRUE(valid_hostname_p(h)) << h;
  for (const char* h : {"", "-x", "a..b", ".a", "a.", "a_b", "a;b", "a b", "$(x)", "a/b", "x\n"})
    EXPECT_FALSE(valid_hostname_p(h)) << h;
}

// A server that dies gives the client a clear error naming it, whether the
// client next reads from it or writes to it, instead of SIGPIPE.
TEST_F(ClientDeathTest, DeadServerIsAClearError) {
  EXPECT_EXIT(
      {
        int port = free_port();
        define_server(Value("127.0.0.1"), Value(port));
        start_servers();
        result(invoke(sym("DIE"), {}));
      },
      ::testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* RESULT Compute server 127\\.0\\.0\\.1:[0-9]+ closed the connection\n");
  EXPECT_EXIT(
      {
        int port = free_port();
        define_server(Value("127.0.0.1"), Value(port));
        start_servers();
        Value s = car(servers);
        invoke_on(s, sym("DIE"), {});
        usleep(200000);
        // Pretend the reply was read, so that only writes follow.
        for (int i = 0; i < 50; ++i) {
          set_server_invocation(s, kFalse);
          invoke_on(s, sym("PING"), {});
          usleep(20000);
        }
      },
      ::testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* INVOKE-ON Compute server 127\\.0\\.0\\.1:[0-9]+ closed the connection\n");
}

}  // namespace
