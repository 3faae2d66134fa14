// The client side against real compute servers on this machine, started
// through the rsh stand-in of test/bin.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/value.h"
#include "remote/client.h"
#include "remote/server.h"
#include "remote/test/connected_servers.h"
#include "remote/socket.h"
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

// The client starts each server with a fork of its own (and the rsh it runs
// inherits the environment of that moment), so the launches are numbered
// where they are made: before every fork of this process, RSH_LAUNCH is set
// to the next number, and the rsh stand-in names its record after it.  The
// order of the records then does not depend on which rsh runs first.
pid_t numbering_pid = -1;
int launches = 0;

void number_the_next_launch() {
  if (::getpid() == numbering_pid) setenv("RSH_LAUNCH", std::to_string(++launches).c_str(), 1);
}

class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    std::string path = std::string(REMOTE_TEST_BIN_DIR) + ":" + REMOTE_TEST_SERVER_DIR + ":" + old_path_;
    setenv("PATH", path.c_str(), 1);
    dir_ = make_temp_dir();
    log_ = dir_ + "/rsh";
    mkdir(log_.c_str(), 0700);
    setenv("RSH_LOG", log_.c_str(), 1);
    static bool handler = false;
    if (!handler) pthread_atfork(number_the_next_launch, nullptr, nullptr);
    handler = true;
    numbering_pid = getpid();
    program = Value("remote_test_server");
    servers = kNil;
  }
  void TearDown() override {
    remote_test::shut_down_connected_servers();
    numbering_pid = -1;
    for (const std::string& name : entries(log_)) unlink((log_ + "/" + name).c_str());
    for (const std::string& name : entries(dir_)) unlink((dir_ + "/" + name).c_str());
    rmdir(log_.c_str());
    rmdir(dir_.c_str());
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("RSH_LOG");
    unsetenv("RSH_LAUNCH");
  }
  static std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (struct dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  // The rsh calls made so far in the order they were launched, each as its
  // argument list.  A call the stand-in could not name after its launch
  // number comes first, as an empty list.
  std::vector<std::vector<std::string>> rsh_calls() {
    std::vector<std::pair<long, std::vector<std::string>>> numbered;
    for (const std::string& name : entries(log_)) {
      if (name[0] == '.') continue;  // still being written
      char* end;
      long number = std::strtol(name.c_str(), &end, 10);
      if (*end != '\0') number = -1;
      std::vector<std::string> call;
      std::string text = slurp(log_ + "/" + name), line;
      for (char c : text) {
        if (c != '\n') {
          line.push_back(c);
        } else {
          call.push_back(line);
          line.clear();
        }
      }
      numbered.emplace_back(number, number < 0 ? std::vector<std::string>{} : call);
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::vector<std::string>> calls;
    for (auto& [number, call] : numbered) calls.push_back(std::move(call));
    return calls;
  }
  // A named pipe for the GATE service of the test server: the request
  // waits in the server until open_gate.
  std::string make_gate(const std::string& name) {
    std::string path = dir_ + "/" + name;
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  static void open_gate(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the server to open it
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::string old_path_, dir_, log_;
};

Value sym(const char* s) { return intern(s); }

// Waits up to a minute for the server's end of its connection to close.
bool wait_until_closed_by(const Value& server) {
  struct pollfd p = {port_descriptor(server_input_port(server)), POLLRDHUP, 0};
  return poll(&p, 1, 60000) == 1;
}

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
  std::string gate_a = make_gate("a"), gate_b = make_gate("b");
  Value slow = invoke(sym("GATE"), {Value(gate_b), Value("slow")});  // on b
  Value fast = invoke(sym("GATE"), {Value(gate_a), Value("fast")});  // on a
  EXPECT_EQ(integer_value(server_port(invocation_server(slow))), b);
  EXPECT_EQ(integer_value(server_port(invocation_server(fast))), a);
  open_gate(gate_a);
  Value third = invoke(sym("PORT"), {});  // waits; only a can answer
  EXPECT_EQ(integer_value(result(third)), a);
  EXPECT_FALSE(invocation_result_p(slow).truthy());
  open_gate(gate_b);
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
  // The server goes: its port comes to refuse connections.
  EXPECT_TRUE(wait_until_refused(a));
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
  // The server cannot listen before 1.2 s after its start, and the first
  // attempt comes before that.
  double start = now();
  Child c = spawn({"remote_test_server", "-delay", "1200", "-port", std::to_string(port)});
  open_connection_to_server("127.0.0.1", port);
  EXPECT_GE(now() - start, 1.2);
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
              "^panic: Call to connect failed to 127\\.0\\.0\\.1:" + std::to_string(port) + "\n$");
}

TEST_F(ClientDeathTest, UnknownHostEndsTheClient) {
  EXPECT_EXIT(open_connection_to_server("no-such-host.invalid", 7000), ::testing::ExitedWithCode(1),
              "^error looking up host no-such-host\\.invalid:7000: ");
  // A dotted quad is looked up by address; one the host database does not
  // know fails the same way.
  EXPECT_EXIT(open_connection_to_server("10.255.255.1", 7000), ::testing::ExitedWithCode(1),
              "^error looking up host 10\\.255\\.255\\.1:7000: ");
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

// A server whose rsh cannot be started, or whose rsh ends before the server
// can be reached, ends the client at once with one line naming the server
// (after rsh's own message, when it gave one), rather than after the
// connection's retries run out.
TEST_F(ClientDeathTest, AServerThatCannotBeStartedFailsAtOnce) {
  struct Case {
    const char* what;
    std::string rsh;      // the rsh on PATH: "" none, "stand-in" the tests' own, else a script
    const char* program;  // the server program rsh is to run
    std::string message;  // a pattern of all of standard error; PORT stands for the port
  };
  const std::vector<Case> cases = {
      {"no rsh", "", "remote_test_server",
       "^rsh: cannot be started for compute server 127\\.0\\.0\\.1:PORT: No such file or directory\n$"},
      {"an rsh that cannot reach the host", "#!/bin/sh\necho \"rsh: $1: Connection refused\" >&2\nexit 1\n",
       "remote_test_server",
       "^rsh: 127\\.0\\.0\\.1: Connection refused\nrsh for compute server 127\\.0\\.0\\.1:PORT ended before the "
       "server could be reached\n$"},
      {"no such program on the host", "stand-in", "no-such-server-program",
       "no-such-server-program.*\nrsh for compute server 127\\.0\\.0\\.1:PORT ended before the server could be "
       "reached\n$"},
  };
  const std::string bin = dir_ + "/bin";
  mkdir(bin.c_str(), 0700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((bin + "/rsh").c_str());
    std::string path = bin + ":" + REMOTE_TEST_SERVER_DIR + ":/usr/bin:/bin";
    if (c.rsh == "stand-in") {
      path = std::string(REMOTE_TEST_BIN_DIR) + ":" + path;
    } else if (!c.rsh.empty()) {
      const int fd = open((bin + "/rsh").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, c.rsh.data(), c.rsh.size()), ssize_t(c.rsh.size()));
      close(fd);
    }
    const int port = free_port();
    std::string message = c.message;
    message.replace(message.find("PORT"), 4, std::to_string(port));
    EXPECT_EXIT(
        {
          setenv("PATH", path.c_str(), 1);
          program = Value(c.program);
          servers = kNil;
          define_server(Value("127.0.0.1"), Value(port));
          start_servers();
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), message);
  }
  unlink((bin + "/rsh").c_str());
  rmdir(bin.c_str());
}

// Whether the process has ended (a zombie that nobody reaps has too).
bool process_ended(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool wait_until_ended(pid_t pid, double seconds = 60.0) {
  const double deadline = now() + seconds;
  while (!process_ended(pid)) {
    if (now() > deadline) return false;
    usleep(20000);
  }
  return true;
}

// Servers started through an rsh as ssh is (test/ssh-bin: it keeps no
// descriptor it inherits, and takes a second before it runs the server)
// are served; and a start that fails ends the program, status 1, and with
// it every server it started, reached or still starting: each rsh the
// start ran comes to an end, and nothing listens on the ports any more.
TEST_F(ClientDeathTest, ServersStartedThroughAnRshAsSshIsServeOrEndWithTheStart) {
  struct Case {
    const char* what;
    // The rsh on PATH; SSH stands for the stand-in as ssh is, STANDIN for
    // the stand-in of test/bin.
    std::string rsh;
    std::vector<const char*> hosts;  // in the order of `servers`
    int status;                      // 0: every server answered
    std::string message;             // a pattern of standard error; PORTk: the k-th port
    std::size_t ssh_rshes;           // the stand-ins as ssh is that surely ran, at least
  };
  const std::vector<Case> cases = {
      {"two servers through the rsh as ssh is", "#!/bin/sh\nexec SSH \"$@\"\n", {"localhost", "127.0.0.1"}, 0, "^$", 2},
      // Its end with status 0 is no failure: the server it left comes.
      {"an rsh that leaves the server starting and ends with status 0",
       "#!/bin/sh\nSSH \"$@\" </dev/null &\nexit 0\n", {"127.0.0.1"}, 0, "^$", 1},
      {"a refusal while the next server starts",
       "#!/bin/sh\nif [ \"$1\" = localhost ]; then echo 'rsh: localhost: Permission denied' >&2; exit 1; fi\n"
       "exec SSH \"$@\"\n",
       {"localhost", "127.0.0.1"}, 1,
       "^rsh: localhost: Permission denied\nrsh for compute server localhost:PORT0 ended before the server could "
       "be reached\n$",
       1},
      {"a refusal after a server was reached",
       "#!/bin/sh\nif [ \"$1\" = localhost ]; then echo 'rsh: localhost: Permission denied' >&2; exit 1; fi\n"
       "exec STANDIN \"$@\"\n",
       {"127.0.0.1", "localhost"}, 1,
       "^rsh: localhost: Permission denied\nrsh for compute server localhost:PORT1 ended before the server could "
       "be reached\n$",
       0},
      {"an unknown host while the next server starts", "#!/bin/sh\nexec SSH \"$@\"\n",
       {"no-such-host.invalid", "127.0.0.1"}, 1, "error looking up host no-such-host\\.invalid:PORT0: ", 1},
      // Its rsh, which takes its time to look the host up, is let end and
      // say so: it is not ended before its own words.
      {"an unknown host whose rsh refuses it after a while",
       "#!/bin/sh\nsleep 1\necho \"rsh: $1: unknown host\" >&2\nexit 1\n", {"no-such-host.invalid"}, 1,
       "^error looking up host no-such-host\\.invalid:PORT0: [^\n]*\nrsh: no-such-host\\.invalid: unknown host\n$", 0},
  };
  const std::string bin = dir_ + "/bin", pids = dir_ + "/pids";
  mkdir(bin.c_str(), 0700);
  mkdir(pids.c_str(), 0700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remote_test::write_file(bin + "/rsh",
                            replaced(replaced(c.rsh, "SSH", std::string(REMOTE_TEST_DIR) + "/ssh-bin/rsh"),
                                     "STANDIN", std::string(REMOTE_TEST_BIN_DIR) + "/rsh"),
                            0700);
    std::vector<int> ports;
    std::string message = c.message;
    for (std::size_t k = 0; k < c.hosts.size(); ++k) {
      ports.push_back(free_port());
      message = replaced(message, "PORT" + std::to_string(k), std::to_string(ports.back()));
    }
    const std::string path = bin + ":" + REMOTE_TEST_SERVER_DIR + ":/usr/bin:/bin";
    EXPECT_EXIT(
        {
          setenv("PATH", path.c_str(), 1);
          setenv("RSH_PIDS", pids.c_str(), 1);
          unsetenv("RSH_LOG");
          servers = kNil;
          for (std::size_t k = c.hosts.size(); k-- > 0;) define_server(Value(c.hosts[k]), Value(ports[k]));
          start_servers();
          for (Value p = servers; pair_p(p); p = cdr(p))
            if (!eqv_p(result(invoke_on(car(p), sym("PORT"), {})), server_port(car(p)))) std::exit(2);
          shutdown_servers();
          std::exit(0);
        },
        ::testing::ExitedWithCode(c.status), message);
    // Every rsh the start ran (the stand-in as ssh is becomes its server)
    // has ended, and no server is left on the ports.
    std::size_t ran = 0;
    for (const std::string& name : entries(pids)) {
      if (name[0] == '.') continue;
      ++ran;
      EXPECT_TRUE(wait_until_ended(pid_t(std::stol(name)))) << "rsh " << name;
      unlink((pids + "/" + name).c_str());
    }
    EXPECT_GE(ran, c.ssh_rshes);
    for (int port : ports) EXPECT_TRUE(wait_until_refused(port)) << port;
  }
  unlink((bin + "/rsh").c_str());
  rmdir(bin.c_str());
  rmdir(pids.c_str());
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
        if (!wait_until_closed_by(s)) std::exit(2);
        // Pretend the reply was read, so that only writes follow; the first
        // write after the close can still succeed, a later one cannot.
        while (true) {
          set_server_invocation(s, kFalse);
          invoke_on(s, sym("PING"), {});
          usleep(10000);
        }
      },
      ::testing::ExitedWithCode(1), "^\\*\\*\\*\\*\\* INVOKE-ON Compute server 127\\.0\\.0\\.1:[0-9]+ closed the connection\n");
}

// A reply is bounded as a request is on a server, and a server that sends
// nothing is not waited on for good: each ends the client with an error
// naming the server.  The bounds are lowered here to keep the test small;
// the silent servers end when the client's connections close.
TEST_F(ClientDeathTest, RepliesPastTheirBoundsAreClearErrors) {
  struct Case {
    const char* name;
    int busy;      // silent requests sent first, to other servers
    long ones;     // the length of the list asked for, or 0 for a silent request
    const char* op;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"large", 0, 200000, "RESULT", "Message takes more than 1048576 bytes of memory"},
      {"silent", 0, 0, "RESULT", "Nothing came for 1 seconds"},
      // Every server busy and none answering: the wait for a free one.
      {"all busy", 2, 0, "INVOKE", "Nothing came for 1 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          unsetenv("RSH_LOG");  // launches here are not numbered
          reply_memory_bytes = std::size_t(1) << 20;
          for (int k = 0; k < std::max(c.busy, 1); ++k) define_server(Value("127.0.0.1"), Value(free_port()));
          start_servers();
          // Only a silent server is waited on for so short a time.
          if (c.ones == 0) reply_wait_seconds = 1;
          for (int k = 0; k < c.busy; ++k) invoke(sym("SILENT"), {});
          result(c.ones > 0 ? invoke(sym("BYTES"), {Value(c.ones)}) : invoke(sym("SILENT"), {}));
        },
        ::testing::ExitedWithCode(1),
        std::string("^\\*\\*\\*\\*\\* ") + c.op + " Compute server 127\\.0\\.0\\.1:[0-9]+: " + c.message + "\n");
  }
  // Within the bounds the same reply is read whole.
  reply_memory_bytes = std::size_t(64) << 20;
  define_server(Value("127.0.0.1"), Value(free_port()));
  start_servers();
  Value ones = result(invoke(sym("BYTES"), {Value(200000)}));
  EXPECT_EQ(caldrakit::length(ones), 200000u);
  reply_memory_bytes = server_heap_bytes;
}

// The heap the reply's memory bound is measured by sees the blocks values
// take, whoever serves malloc (a sanitizer's heap too).
TEST(HeapInUse, SeesTheBlocksValuesTake) {
  const std::size_t before = heap_bytes_in_use();
  Value l = kNil;
  for (int k = 0; k < 200000; ++k) l = cons(Value(k), l);
  EXPECT_GT(heap_bytes_in_use(), before + (std::size_t(2) << 20));
}

}  // namespace

namespace {

// A server whose client never comes ends by itself once its wait is over.
TEST(ServerWait, AServerWithoutAClientEndsByItself) {
  const int port = free_port();
  Child c = spawn({std::string(REMOTE_TEST_SERVER_DIR) + "/remote_test_server", "-accept-wait", "1", "-port", std::to_string(port)});
  Exit e = wait_for(c);
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "***** SERVER No client connected within 1 seconds\n");
}

}  // namespace
