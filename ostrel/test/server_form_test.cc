// ostrel in server form, driven by a test client that speaks the protocol
// as raw text over loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "remote/test/test_support.h"

namespace {

using namespace remote_test;

// One running server process and the test's connection to it. An fd of -1 means there is no open
// connection. No destructor closes the socket or collects the child, so a test ends by calling
// finish().
struct Server {
  int port;
  Child child;
  int fd = -1;
};

// The port is chosen first so that the child's command line and the connection use the same
// number. A failed connection is left in fd for the caller to check, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
Server start_server() {
  Server s;
  s.port = free_port();
  s.child = spawn({OSTREL_PROGRAM, "-port", std::to_string(s.port)});
  s.fd = connect_to_child(s.child, s.port);
  return s;
}

// Closing comes before waiting: a server that is still reading requests ends when it meets the end
// of input, so waiting with the connection open could hang.
Exit finish(Server& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  return wait_for(s.child);
}

TEST(ServerForm, PingIsAnsweredAndShutdownEndsTheServerWithoutReply) {
  Server s = start_server();
  ASSERT_GE(s.fd, 0);
  send_all(s.fd, "(PING)");
  // The connection stays open after a reply, so the test asks for exactly the three characters of
  // "(0)" and does not read to the end.
  EXPECT_EQ(receive(s.fd, 3), "(0)");
  send_all(s.fd, "(shutdown)");
  // An empty result shows two things: no reply was sent, and the server closed the connection.
  EXPECT_EQ(receive_all(s.fd), "");
  Exit e = finish(s);
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "");
}

TEST(ServerForm, ClientThatClosesAtOnceEndsTheServerWithStatusZero) {
  Server s = start_server();
  ASSERT_GE(s.fd, 0);
  Exit e = finish(s);
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 0);
}

TEST(ServerForm, RequestsInOneSegmentOrSplitAreAnsweredInOrder) {
  Server s = start_server();
  ASSERT_GE(s.fd, 0);
  send_all(s.fd, "(PING)(PING)");
  // Replies follow each other without a separator, so two of three characters make six.
  EXPECT_EQ(receive(s.fd, 6), "(0)(0)");
  // The second half goes only once the server has read the first.
  send_all(s.fd, "  (PI");
  // Without this wait TCP could deliver both halves together, and the split request would go
  // untested.
  ASSERT_TRUE(wait_until_peer_has_read(s.fd));
  send_all(s.fd, "NG) ");
  EXPECT_EQ(receive(s.fd, 3), "(0)");
  // Blanks after the last request are no unfinished datum: the server ends with status 0, whereas
  // a cut-off "(PING" ends it with status 1.
  Exit e = finish(s);
  EXPECT_EQ(e.status, 0);
}

// Requests the server cannot serve end it with an internal error (status 1)
// and a message naming the fault; the client meets the end of input.
TEST(ServerForm, BadRequestsEndTheServerWithAClearError) {
  struct Case {
    std::string request, message;
  };
  // The rows fail at different stages, named by the prefix of the message: READ for text that is
  // no datum, SERVER for a datum that is no list or names no service, APPLY for a wrong argument
  // count. The deep row is a list whose head is another list, so it fails the service lookup, and
  // the message shows only its first 200 characters.
  const std::vector<Case> cases = {
      {"(FROB 1 2)", "***** SERVER Unknown service: FROB\n"},
      {"42 ", "***** SERVER Request is not a list: 42\n"},
      {"() ", "***** SERVER Request is not a list: ()\n"},
      {"(PING . 1)", "***** SERVER Request is not a list: (PING . 1)\n"},
      {"(\"PING\")", "***** SERVER Unknown service: \"PING\"\n"},
      {"(PING 1)", "***** APPLY Wrong number of arguments to PING\n"},
      {")", "***** READ Poorly formed DATUM: (RIGHT-PAREN)\n"},
      {"(PING", "***** READ Unexpected end-of-file\n"},
      // Read whole however deep, and refused for what it is.
      {std::string(20000, '(') + std::string(20000, ')'),
       "***** SERVER Unknown service: " + std::string(200, '(') + "...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40));
    Server s = start_server();
    ASSERT_GE(s.fd, 0);
    send_all(s.fd, c.request);
    ::shutdown(s.fd, SHUT_WR);
    EXPECT_EQ(receive_all(s.fd), "");
    Exit e = finish(s);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 1);
    // Only the start of the error output is compared, so further text after the message does not
    // matter.
    EXPECT_EQ(e.err.substr(0, c.message.size()), c.message);
  }
}

// The first server is connected, and so holds the port, before the second starts; it is finished
// only after the second has failed.
TEST(ServerForm, SecondServerOnABusyPortFailsToBind) {
  Server s = start_server();
  ASSERT_GE(s.fd, 0);
  Child second = spawn({OSTREL_PROGRAM, "-port", std::to_string(s.port)});
  Exit e2 = wait_for(second);
  EXPECT_TRUE(e2.exited);
  EXPECT_EQ(e2.status, 1);
  EXPECT_EQ(e2.err, "panic: Call to bind failed\n");
  finish(s);
}

// Any command line but "-port" and an exact integer is the interactive
// form, which without a display stops when it reaches for one.
TEST(ServerForm, OtherCommandLinesAreTheInteractiveForm) {
  const std::vector<std::vector<std::string>> lines = {{}, {"-fast"}, {"-800x600", "-fps", "15"}};
  for (const auto& args : lines) {
    std::vector<std::string> argv = {OSTREL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c = spawn(argv, {"DISPLAY="});
    Exit e = wait_for(c);
    EXPECT_TRUE(e.exited);
    // Status 255 tells this ending from the server form's errors, which exit with 1.
    EXPECT_EQ(e.status, 255);
    EXPECT_EQ(e.err, "ostrel: Cannot connect to X server: \n");
  }
}

// Both values are exact integers, so they select the server form and fail there on the range,
// 70000 being above 65535 and -1 below zero.
TEST(ServerForm, PortOutsideTheTcpRangeIsRefused) {
  for (const char* port : {"70000", "-1"}) {
    Child c = spawn({OSTREL_PROGRAM, "-port", port});
    Exit e = wait_for(c);
    EXPECT_EQ(e.status, 255);
    EXPECT_EQ(e.err, std::string("ostrel: Invalid port: ") + port + "\n");
  }
}

}  // namespace

namespace {

// The application's and the event module's services check the shape and
// the bounds of their arguments before the typed code sees them.
TEST(ServerServices, ArgumentsAreCheckedBeforeUse) {
  // The requests go out in one piece; replies holds the answers to those before the failing one,
  // whose error is message.
  struct Case {
    std::string requests, replies, message;
  };
  const std::string one_box = "(#(#(0 0) #(10 0) #(10 10) #(0 10)))";
  // Fits a frame of one object and no contacts: the last vector has one entry per object, and the
  // three empty ones have one per contact.
  const std::string model1 = "#(KINEMATIC-MODEL #(#(#F)) #() #() #() #(#T))";
  // The frame index is checked against the downloaded contacts: with none downloaded, even frame 0
  // is not below 0. After one frame's contacts are downloaded the check moves on to the objects,
  // where 5 is not below 1.
  const std::vector<Case> cases = {
      {"(SET-PARAMETERS! #T #F \"default\" 2 0)(SET-PARAMETERS! #F #F \"debugging\" 1 x)", "(0)",
       "***** SET-PARAMETERS! Fuzz is not a number: X\n"},
      {"(COMPUTE-SUPPORTS? 0 0 0 " + one_box + " " + model1 + ")", "",
       "***** COMPUTE-SUPPORTS? The frame is not an index below 0: 0\n"},
      {"(DOWNLOAD-CONTACTS! #(()))(COMPUTE-SUPPORTS? 0 0 5 " + one_box + " " + model1 + ")", "(#T)",
       "***** COMPUTE-SUPPORTS? Object y is not an index below 1: 5\n"},
      {"(DOWNLOAD-CONTACTS! #(()))(COMPUTE-SUPPORTS? 0 0 0 " + one_box + " " + model1 +
           ")(COMPUTE-SUPPORTS? 0 0 0 " + one_box + " #(KINEMATIC-MODEL #(#(#F)) #() #() #() #(#T #T)))",
       "(#T)(#F)", "***** COMPUTE-SUPPORTS? The model does not fit a frame of 1 objects and 0 contacts\n"},
      {"(DOWNLOAD-CONTACTS! #((#(CONTACT #(0 0) #(LINE-SEGMENT #(0 0) #(1 0)) #(LINE-SEGMENT #(0 0) #(1 0)) 0 3))))"
       "(COMPUTE-SUPPORTS? 0 0 0 " + one_box + " " + model1 + ")",
       "(#T)", "***** COMPUTE-SUPPORTS? A contact joins objects outside the frame: 0 3\n"},
      {"(DOWNLOAD! #(" + one_box + " " + one_box + ") #((" + model1 + ")) #(() ()) #(#(#(#F #F))) #(#(#(#F #F))) #(#(#(#F #F))))",
       "", "***** DOWNLOAD! The movie has more frames than models\n"},
      {"(DOWNLOAD! #(" + one_box + ") #((" + model1 + ")) #(()) #(#(#(#F #F))) #(#(#(#F))) #(#(#(#F))))", "",
       "***** DOWNLOAD! The supports table does not fit the movie\n"},
      {"(DOWNLOAD! #(" + one_box + ") #((" + model1 + ")) #(()) #(#(#(#F))) #(#(#(#F))) #(#(#F)))", "",
       "***** DOWNLOAD! The attached table is not three levels deep\n"},
      {"(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS 5)", "",
       "***** POLYGON-FRAME Argument is not a LIST of POLYGONs: 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requests.substr(0, 60));
    Server s = start_server();
    ASSERT_GE(s.fd, 0);
    send_all(s.fd, c.requests);
    // The client has not closed its sending side here, so the end of input comes from the server
    // ending by itself.
    EXPECT_EQ(receive_all(s.fd), c.replies);
    Exit e = finish(s);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err.substr(0, c.message.size()), c.message);
  }
}

TEST(ServerServices, AFrameSearchIsAnswered) {
  Server s = start_server();
  ASSERT_GE(s.fd, 0);
  // A block resting on a grounded table.
  const std::string frame = "(#(#(0 200) #(320 200) #(320 240) #(0 240)) #(#(100 150) #(140 150) #(140 200) #(100 200)))";
  send_all(s.fd, "(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS " + frame + ")");
  ::shutdown(s.fd, SHUT_WR);  // the server answers, then meets the end
  std::string models = receive_all(s.fd);
  // rfind with position 0 is a prefix test. The outer parenthesis is the reply list and the inner
  // one the list of models, so at least one model was found.
  EXPECT_EQ(models.rfind("((#(KINEMATIC-MODEL ", 0), 0u) << models;
  Exit e = finish(s);
  EXPECT_EQ(e.status, 0);
}

}  // namespace
