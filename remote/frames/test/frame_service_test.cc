// Frame services over loopback: compute servers with frame services of
// their own, started through the rsh stand-in; a frame follows its request
// byte for byte and the connection stays in step after it; a frame cut
// short or a request without a slot ends the server with an error.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture/frame_store.h"
#include "capture/tracker.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/test/expected_text.h"
#include "remote/client.h"
#include "remote/frames/frame_service.h"
#include "remote/server.h"
#include "remote/test/connected_servers.h"
#include "remote/frames/test/frame_checksum.h"
#include "remote/test/test_support.h"

namespace {

using namespace caldrakit;
using namespace marlib;

class FrameServices : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (std::string(REMOTE_TEST_BIN_DIR) + ":" + REMOTE_TEST_SERVER_DIR + ":" + old_path_).c_str(), 1);
    library_startup();
    remote_startup();
    program = Value("remote_frame_server");
    servers = kNil;
    meteor_startup_offline(240, 320, 4, 1);
    for (int s = 0; s < 4; ++s) fill(s);
  }
  void TearDown() override {
    remote_test::shut_down_connected_servers();
    meteor_shutdown_offline();
    setenv("PATH", old_path_.c_str(), 1);
  }
  // Every slot a pattern of its own.
  static void fill(int s) {
    std::size_t slot = std::size_t(meteor_slot_rows()) * meteor_width * 3;
    for (std::size_t i = 0; i < slot; ++i)
      meteor_frames[std::size_t(s) * slot + i] = std::uint8_t((i * (2 * std::size_t(s) + 3) + i / 977) % 256);
  }
  static Value start(int count) {
    for (int i = 0; i < count; ++i) define_server(Value("127.0.0.1"), Value(remote_test::free_port()));
    return start_servers();
  }
  static std::string sent(const Value& v) { return write_to_string(v); }
  static std::string pixel(int s, int y, int x) {
    return "(" + std::to_string(meteor_get_red(s, y, x)) + " " + std::to_string(meteor_get_green(s, y, x)) + " " +
           std::to_string(meteor_get_blue(s, y, x)) + ")";
  }
  std::string old_path_;
};

TEST_F(FrameServices, AFrameFollowsItsRequestAndTheConnectionStaysInStep) {
  ASSERT_EQ(sent(start(1)), "(0)");
  Value server = car(servers);
  Value a = frame_invoke_on(server, intern("CHECKSUM"), {Value(2)});
  EXPECT_EQ(sent(result(a)), "\"" + remote_test::frame_checksum(2) + "\"");
  // The service's own arguments after the slot, and the row mapping of the
  // received slot on the server.
  Value b = frame_invoke_on(server, intern("PIXEL"), {Value(3), Value(101), Value(17)});
  EXPECT_EQ(sent(result(b)), pixel(3, 101, 17));
  // The frame stays in the server's slot, and plain requests go on.
  EXPECT_EQ(sent(result(invoke_on(server, intern("PEEK"), {Value(2)}))), "\"" + remote_test::frame_checksum(2) + "\"");
  EXPECT_EQ(sent(result(invoke_on(server, intern("PING"), {}))), "0");
}

// Requests in a row on one server: each frame_invoke_on first reads the
// reply still pending, so every invocation gets its own.
TEST_F(FrameServices, FrameRequestsInARowEachGetTheirOwnReply) {
  ASSERT_EQ(sent(start(1)), "(0)");
  Value server = car(servers);
  std::vector<Value> invocations;
  for (int s : {0, 1, 2, 3, 1}) invocations.push_back(frame_invoke_on(server, intern("CHECKSUM"), {Value(s)}));
  std::string expected = "(";
  for (int s : {0, 1, 2, 3, 1}) expected += (expected.size() > 1 ? " \"" : "\"") + remote_test::frame_checksum(s) + "\"";
  EXPECT_EQ(sent(deresult(list_from(invocations))), expected + ")");
}

// frame_invoke chooses as invoke does: the idle servers in list order, then
// the first with a reply waiting.
TEST_F(FrameServices, FrameInvokeSpreadsTheFramesOverTheServers) {
  ASSERT_EQ(sent(start(2)), "(0 0)");
  std::vector<Value> invocations;
  for (int s : {3, 2, 1, 0, 3}) invocations.push_back(frame_invoke(intern("CHECKSUM"), {Value(s)}));
  EXPECT_TRUE(eq_p(invocation_server(invocations[0]), car(servers)));
  EXPECT_TRUE(eq_p(invocation_server(invocations[1]), car(cdr(servers))));
  Value replies = deresult(list_from(invocations));
  std::vector<Value> got = list_to_vector(replies);
  ASSERT_EQ(got.size(), 5u);
  int k = 0;
  for (int s : {3, 2, 1, 0, 3}) EXPECT_EQ(string_chars(got[std::size_t(k++)]), remote_test::frame_checksum(s)) << s;
}

// The slot is checked before anything is sent: a server record that was
// never started is not even touched.
TEST_F(FrameServices, ASlotOutsideTheStoreIsRefusedBeforeTheRequest) {
  define_server(Value("127.0.0.1"), Value(1));
  caldratest::as_program("remotetest");
  const std::string refused = caldratest::exact_text("remotetest: Slot out of bounds\n");
  EXPECT_EXIT(frame_invoke_on(car(servers), intern("CHECKSUM"), {Value(4)}), ::testing::ExitedWithCode(255), refused);
  EXPECT_EXIT(frame_invoke_on(car(servers), intern("CHECKSUM"), {Value(-1)}), ::testing::ExitedWithCode(255), refused);
}

// What a server does with a frame request it cannot serve: raw requests on
// a connection of the test's own.
TEST_F(FrameServices, AFrameCutShortOrWithoutASlotEndsTheServer) {
  struct Case {
    std::string bytes;
    int status;
    std::string err;  // the beginning of its standard error
  } cases[] = {
      {"(CHECKSUM 1)" + std::string(1000, 'x'), 1,
       "***** RECEIVE-FRAME The connection ended within a frame of 115200 bytes"},
      {"(CHECKSUM X)", 1, "***** RECEIVE-FRAME Argument is not an INTEGER: X"},
      {"(CHECKSUM)", 1, "***** RECEIVE-FRAME A frame request needs a slot as its first argument"},
      {"(CHECKSUM 4)" + std::string(115200, 'x'), 255, "remote_frame_server: Slot out of bounds"},
  };
  for (const Case& k : cases) {
    int port = remote_test::free_port();
    remote_test::Child c = remote_test::spawn({REMOTE_FRAME_SERVER, "-port", std::to_string(port)});
    int fd = remote_test::connect_to_child(c, port);
    ASSERT_GE(fd, 0);
    remote_test::send_all(fd, k.bytes);
    ::shutdown(fd, SHUT_WR);
    std::string reply = remote_test::receive_all(fd);
    ::close(fd);
    remote_test::Exit e = remote_test::wait_for(c);
    EXPECT_EQ(reply, "") << k.err;
    EXPECT_TRUE(e.exited) << k.err;
    EXPECT_EQ(e.status, k.status) << k.err << "\n" << e.err;
    EXPECT_EQ(e.err.substr(0, k.err.size()), k.err) << e.err;
  }
}

}  // namespace
