// The bounds of ostrel in server form, seen by a client that speaks the
// protocol as raw text over loopback: the heap the server runs within, and
// the checks of frame-search polygons and of the filter width at the
// service edge.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/sanitizers.h"
#include "remote/test/test_support.h"

namespace {

using namespace remote_test;

// Starts a server, sends the requests, closes the sending side and collects
// every reply until the server ends; `e` is how it ended.  Given limits
// (prlimit's options, "--as=BYTES"), the server runs under them.
std::string serve(const std::string& requests, Exit& e, const std::vector<std::string>& limits = {}) {
  int port = free_port();
  std::vector<std::string> argv;
  if (!limits.empty()) {
    argv.push_back("prlimit");
    argv.insert(argv.end(), limits.begin(), limits.end());
    argv.push_back("--");
  }
  argv.insert(argv.end(), {OSTREL_PROGRAM, "-port", std::to_string(port)});
  Child child = spawn(argv);
  int fd = connect_loopback(port);
  if (fd < 0) {
    kill_child(child);
    e = wait_for(child);
    ADD_FAILURE() << "no connection to the server";
    return "";
  }
  send_all(fd, requests);
  ::shutdown(fd, SHUT_WR);
  std::string replies = receive_all(fd);
  ::close(fd);
  e = wait_for(child);
  return replies;
}

// The limit named by "***** SERVER Out of memory: the heap limit of N bytes
// was reached while WHAT", or 0 when the text is not that message.
unsigned long long named_limit(const std::string& err, const std::string& what) {
  const std::string head = "***** SERVER Out of memory: the heap limit of ";
  const std::string tail = " bytes was reached while " + what + "\n";
  if (err.rfind(head, 0) != 0 || err.size() < head.size() + tail.size() ||
      err.compare(err.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  const std::string number = err.substr(head.size(), err.size() - head.size() - tail.size());
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::strtoull(number.c_str(), nullptr, 10);
}

// The message names the server's heap limit.
void expect_heap_exhausted(const std::string& err, const std::string& what) {
  EXPECT_EQ(named_limit(err, what), 104857600ull) << err;
}

// Two objects over four frames: a grounded table and a block that is
// supported in the first two frames and grounded in the last two.
std::string download_two_objects() {
  const std::string frame = "(#(#(0 200) #(320 200) #(320 240) #(0 240)) #(#(100 150) #(140 150) #(140 200) #(100 200)))";
  const std::string resting = "(#(KINEMATIC-MODEL #(#(#F #F) #(#F #F)) #() #() #() #(#T #F)))";
  const std::string grounded = "(#(KINEMATIC-MODEL #(#(#F #F) #(#F #F)) #() #() #() #(#T #T)))";
  const std::string series = "#(#F #F #F #F)";
  const std::string table = "#(#(" + series + " " + series + ") #(" + series + " " + series + "))";
  return "(SET-PARAMETERS! #F #F \"default\" 0 0)(DOWNLOAD! #(" + frame + " " + frame + " " + frame + " " + frame +
         ") #(" + resting + " " + resting + " " + grounded + " " + grounded + ") #(() () () ()) " + table + " " +
         table + " " + table + ")";
}

// Twenty-two SOME over one variable, 273 bytes: before results were kept
// under the values of a form's free variables alone, this took memory
// four times over for every two levels.  Within the server's heap it is
// answered as the single quantifier is.
TEST(ServerHeap, NestedQuantifiersAreAnsweredWithinTheHeap) {
  std::string nested = "(SUPPORTED? X)";
  for (int level = 0; level < 22; ++level) nested = "(SOME (X) " + nested + ")";
  const std::string request = "(OCCURRENCES-OF " + nested + ")";
  ASSERT_EQ(request.size(), 273u);
  Exit e;
  std::string replies =
      serve(download_two_objects() + "(OCCURRENCES-OF (SOME (X) (SUPPORTED? X)))" + request, e);
  const std::string one = "((#(EXTENDED-SPANNING-INTERVAL 0 2 0 2 #T #F #T #F #F #T)))";  // [[0:2])
  EXPECT_EQ(replies, "(0)(#T)" + one + one);
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "");
}

// The services walk the forms of a request without recursion, so its
// nesting is bounded by the server's heap, not by the stack: forms nested
// 100,000 deep are answered as their two-level counterparts are, as long as
// their evaluation fits the heap (a conjunction or a quantifier keeps about
// a kilobyte a level); one that does not ends the server with the heap's
// clear error.
TEST(ServerHeap, DeepRequestsAreBoundedByTheHeap) {
  auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int levels) {
    std::string e;
    e.reserve((open.size() + close.size()) * std::size_t(levels) + inner.size());
    for (int level = 0; level < levels; ++level) e += open;
    e += inner;
    for (int level = 0; level < levels; ++level) e += close;
    return "(OCCURRENCES-OF " + e + ")";
  };
  struct Case {
    std::string open, inner, close;
    int levels;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"(NOT ", "(SUPPORTED? 1)", ")", 100000, true},
      {"(OR (SUPPORTED? 0) ", "(SUPPORTED? 1)", ")", 100000, true},
      {"(DIAMOND (=) ", "(SUPPORTED? 1)", ")", 100000, true},
      {"(AND (SUPPORTED? 1) ", "(SUPPORTED? 1)", ")", 20000, true},
      {"(SOME (X) ", "(SUPPORTED? X)", ")", 20000, true},
      {"(EVERY (X) ", "(NOT (ATTACHED? X 1))", ")", 20000, true},
      {"(SOME (X) ", "(SUPPORTED? X)", ")", 200000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open + std::to_string(c.levels));
    Exit e;
    const std::string replies = serve(download_two_objects() + nested(c.open, c.inner, c.close, 2) +
                                          nested(c.open, c.inner, c.close, c.levels),
                                      e);
    EXPECT_TRUE(e.exited);
    ASSERT_EQ(replies.rfind("(0)(#T)(", 0), 0u) << replies.substr(0, 200);
    const std::string answers = replies.substr(7);
    if (!c.answered) {
      EXPECT_EQ(e.status, 1);
      expect_heap_exhausted(e.err, "serving OCCURRENCES-OF");
      EXPECT_EQ(answers, "((#(EXTENDED-SPANNING-INTERVAL 0 2 0 2 #T #F #T #F #F #T)))") << "the shallow one";
      continue;
    }
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    const std::size_t half = answers.size() / 2;
    EXPECT_EQ(answers.substr(0, half), answers.substr(half)) << answers;
    EXPECT_NE(answers, "(())(())");
  }
}

// A request whose value cannot be held in the heap ends the server while
// it is read, with a message that says so.
TEST(ServerHeap, ARequestPastTheHeapEndsTheServerWithAClearError) {
  std::string request = "(PING";
  for (int n = 0; n < 10000000; ++n) request += " 1";
  request += ")";
  Exit e;
  EXPECT_EQ(serve(request, e), "");
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 1);
  expect_heap_exhausted(e.err, "reading a request");
}

// Requests nested deeper and deeper: each is refused with a message and
// status 1, as a request of PING with an argument, or, once its value
// does not fit the heap, as one past the heap while it is read; never by
// a signal, also where the collector walks the nested value.
TEST(ServerHeap, DeeplyNestedRequestsEndWithAMessage) {
  struct Case {
    int depth;
    bool fits;
  };
  const std::vector<Case> cases = {{10, true},        {10000, true},    {500000, true},
                                   {1000000, true},   {4000000, false}, {20000000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    std::string request = "(PING ";
    request.append(std::size_t(c.depth), '(');
    request.append(std::size_t(c.depth), ')');
    request += ")";
    Exit e;
    EXPECT_EQ(serve(request, e), "");
    EXPECT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, 1);
    if (c.fits)
      EXPECT_EQ(e.err.rfind("***** APPLY Wrong number of arguments to PING\n", 0), 0u) << e.err.substr(0, 200);
    else
      expect_heap_exhausted(e.err, "reading a request");
  }
}

// A server whose memory the system refuses under a limit set from outside
// on its address space (RLIMIT_AS) or its data (RLIMIT_DATA, named as its
// heap limit) names the limit that was reached, and its bytes, not the
// heap limit it was far from: the hard frame needs more than 64 MiB of
// address space and 24 MiB of data.
// Under both, the one reached is named.
TEST(ServerHeap, AServerUnderAProcessLimitNamesTheLimitReached) {
  if (caldrakit::sanitized_build) GTEST_SKIP() << "the sanitizer's allocator ends the process when memory runs out";
  const std::string hard = slurp(std::string(OSTREL_TEST_DATA) + "/hard-six-objects.req");
  ASSERT_EQ(hard.rfind("(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS ", 0), 0u);
  const std::string address_space = "the address-space limit (RLIMIT_AS) of ", heap = "the heap limit of ";
  struct Case {
    std::vector<std::string> limits;
    std::string limit;  // as named
  };
  const std::vector<Case> cases = {
      {{"--as=67108864"}, address_space + "67108864"},
      {{"--as=67108864", "--data=1073741824"}, address_space + "67108864"},
      {{"--data=25165824"}, heap + "25165824"},
      {{"--as=1073741824", "--data=25165824"}, heap + "25165824"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limits.back());
    Exit e;
    EXPECT_EQ(serve(hard, e, c.limits), "");
    EXPECT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "***** SERVER Out of memory: " + c.limit +
                         " bytes was reached while serving SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS\n");
  }
}

// A search that a fresh server answers within its heap is answered alike,
// with the models the local search gives, by a server that has served a
// small search before it and kept what that search kept.
TEST(ServerHeap, AHardFrameIsAnsweredAlikeByAFreshAndAUsedServer) {
  const std::string hard = slurp(std::string(OSTREL_TEST_DATA) + "/hard-six-objects.req");
  const std::string models = slurp(std::string(OSTREL_TEST_DATA) + "/hard-six-objects.reply");
  ASSERT_EQ(hard.rfind("(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS ", 0), 0u);
  ASSERT_EQ(models.rfind("((#(KINEMATIC-MODEL ", 0), 0u);
  const std::string small =
      "(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS (#(#(0 200) #(320 200) #(320 240) #(0 240)) "
      "#(#(100 150) #(140 150) #(140 200) #(100 200)) #(#(150 100) #(190 100) #(190 200) #(150 200))))";
  Exit small_end;
  const std::string small_models = serve(small, small_end);
  ASSERT_EQ(small_end.status, 0) << small_end.err;
  ASSERT_EQ(small_models.rfind("((#(KINEMATIC-MODEL ", 0), 0u);
  struct Case {
    std::string name, requests, replies;
  };
  const std::vector<Case> cases = {
      {"fresh", hard, models},
      {"after a small search", small + hard, small_models + models},
      {"after the hard one", hard + hard, models + models},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exit e;
    EXPECT_EQ(serve(c.requests, e), c.replies);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
  }
}

// Polygons that the stability test cannot judge are refused before the
// search: fewer than three vertices, coordinates outside the tracker's
// 16-bit range, no area, or vertices that run the other way round.
TEST(ServerEdge, FrameSearchPolygonsAreChecked) {
  const std::string table = "#(#(0 200) #(320 200) #(320 240) #(0 240))";
  const std::string search = "***** SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS ";
  struct Case {
    std::string polygon, message;
  };
  const std::vector<Case> cases = {
      {"#()", "A polygon has fewer than three vertices: #()"},
      {"#(#(100 150) #(140 150))", "A polygon has fewer than three vertices: #(#(100 150) #(140 150))"},
      {"#(#(100 150) #(120 150) #(140 150))", "A polygon encloses no area: #(#(100 150) #(120 150) #(140 150))"},
      {"#(#(100 150) #(140 200) #(140 150) #(100 200))",
       "A polygon encloses no area: #(#(100 150) #(140 200) #(140 150) #(100 200))"},
      {"#(#(100 150) #(1e308 150) #(140 200) #(100 200))",
       "A polygon has a coordinate outside -32768 to 32767: #(#(100 150) #(1e+308 150) #(140 200) #(100 200))"},
      {"#(#(100 150) #(140 150) #(140 200) #(100 -32769))",
       "A polygon has a coordinate outside -32768 to 32767: #(#(100 150) #(140 150) #(140 200) #(100 -32769))"},
      {"#(#(100 200) #(140 200) #(140 150) #(100 150))",
       "A polygon's vertices run counter-clockwise on the screen: #(#(100 200) #(140 200) #(140 150) #(100 150))"},
      // What the stability test would stop on.
      {"#(#(100 150) #(140 150) #(140 150) #(140 200) #(100 200))",
       "A polygon has an edge of length zero: #(#(100 150) #(140 150) #(140 150) #(140 200) #(100 200))"},
      {"#(#(100 150) #(160 150) #(100 190) #(120 190))",
       "A polygon's vertices are not in order: #(#(100 150) #(160 150) #(100 190) #(120 190))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.polygon);
    Exit e;
    EXPECT_EQ(serve("(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS (" + table + " " + c.polygon + "))", e), "");
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err.substr(0, search.size() + c.message.size() + 1), search + c.message + "\n");
  }
  // The support test takes its polygons through the same check.
  Exit e;
  serve("(DOWNLOAD-CONTACTS! #(()))(COMPUTE-SUPPORTS? 0 0 1 (" + table +
               " #(#(1 1) #(2 2) #(3 3))) #(KINEMATIC-MODEL #(#(#F #F) #(#F #F)) #() #() #() #(#T #T)))",
           e);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err.substr(0, 60), "***** COMPUTE-SUPPORTS? A polygon encloses no area: #(#(1 1)");
}

TEST(ServerEdge, CoordinatesAtTheEndsOfTheRangeAreSearched) {
  Exit e;
  std::string models = serve(
      "(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS (#(#(-32768 200) #(32767 200) #(32767 32767) #(-32768 32767)) "
      "#(#(100 150.5) #(140 150.5) #(140 200) #(100 200))))",
      e);
  EXPECT_EQ(models.rfind("((#(KINEMATIC-MODEL ", 0), 0u) << models;
  EXPECT_EQ(e.status, 0);
}

// The width of the frame filter is an integral number within the range of
// frame numbers, as the programs' -delta; a float with an integral value is
// taken.
TEST(ServerEdge, SetParametersTakesAnIntegralDeltaInTheFrameRange) {
  struct Case {
    std::string delta, message;
  };
  const std::vector<Case> cases = {
      {"1e12", "Delta is not a number of frames from -2147483647 to 2147483647: 1000000000000."},
      {"-3000000000", "Delta is not a number of frames from -2147483647 to 2147483647: -3000000000."},
      {"2.5", "Delta is not an integer: 2.5"},
      {"\"2\"", "Delta is not a number: \"2\""},
  };
  const std::string good = "(SET-PARAMETERS! #F #F \"default\" 2 0)(SET-PARAMETERS! #F #F \"default\" 2. 1)"
                           "(SET-PARAMETERS! #F #F \"default\" 1000000000 2)(SET-PARAMETERS! #F #F \"default\" -1 3)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    Exit e;
    EXPECT_EQ(serve(good + "(SET-PARAMETERS! #F #F \"default\" " + c.delta + " 0)", e), "(0)(1)(2)(3)");
    EXPECT_EQ(e.status, 1);
    const std::string expected = "***** SET-PARAMETERS! " + c.message + "\n";
    EXPECT_EQ(e.err.substr(0, expected.size()), expected);
  }
}

// Twelve polygons from three frames of the bundled clips side by side: a
// request that a fresh server answers close to its heap limit.  What the
// search keeps between requests for speed does not count against the next
// request, so the server answers it again and again, each time as a fresh
// server does, also after smaller ones.
TEST(ServerHeap, ALargeRequestIsAnsweredAgainAndAgainOnOneConnection) {
  const std::string large = slurp(std::string(OSTREL_TEST_DATA) + "/twelve-objects.req");
  ASSERT_EQ(large.rfind("(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS ", 0), 0u);
  const std::string small =
      "(SIMPLIFIED-MINIMAL-POLYGON-KINEMATIC-MODELS (#(#(0 200) #(320 200) #(320 240) #(0 240)) "
      "#(#(100 150) #(140 150) #(140 200) #(100 200)) #(#(150 100) #(190 100) #(190 200) #(150 200))))";
  std::string fresh[2];
  for (int k = 0; k < 2; ++k) {
    Exit fresh_end;
    fresh[k] = serve(k == 0 ? large : small, fresh_end);
    ASSERT_EQ(fresh_end.status, 0) << fresh_end.err;
    ASSERT_EQ(fresh[k].rfind("((#(KINEMATIC-MODEL ", 0), 0u) << fresh[k].substr(0, 200);
  }
  // L: the large request, s: the small one, in the order sent on one
  // connection.
  for (const std::string& order : std::vector<std::string>{"LLLL", "sLsssLL", std::string(25, 's') + "L"}) {
    SCOPED_TRACE(order);
    std::string requests, expected;
    for (char c : order) {
      requests += c == 'L' ? large : small;
      expected += fresh[c == 'L' ? 0 : 1];
    }
    Exit e;
    const std::string replies = serve(requests, e);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(replies, expected);
  }
}

// Parameters and requests a server cannot serve are refused with an error
// of the service, as other malformed requests are, before anything of them
// is used.
TEST(ServerEdge, ParametersAndRequestsOutOfTurnAreRefused) {
  struct Case {
    std::string requests, replies, message;
  };
  const std::vector<Case> cases = {
      {"(SET-PARAMETERS! #F #F \"default\" 0 -1)", "", "SET-PARAMETERS! Fuzz is not a non-negative integer: -1"},
      {"(SET-PARAMETERS! #F #F \"default\" 0 1.5)", "", "SET-PARAMETERS! Fuzz is not a non-negative integer: 1.5"},
      {"(SET-PARAMETERS! #F #F \"default\" 0 1e400)", "", "SET-PARAMETERS! Fuzz is not a non-negative integer: "},
      {"(SET-PARAMETERS! #F #F \"default\" 1e400 0)", "", "SET-PARAMETERS! Delta is not finite: "},
      {"(SET-PARAMETERS! #F #F \"no-such-set\" 0 0)", "",
       "SET-PARAMETERS! Unknown event definition set: \"no-such-set\""},
      {"(SET-PARAMETERS! #F #F DEFAULT 0 0)", "", "SET-PARAMETERS! Unknown event definition set: DEFAULT"},
      // Before any DOWNLOAD! there is no movie to look at.
      {"(SET-PARAMETERS! #F #F \"default\" 0 0)(OCCURRENCES-OF (SUPPORTED? 1))", "(0)",
       "OCCURRENCES-OF No movie has been downloaded: (SUPPORTED? 1)"},
      {"(OCCURRENCES-OF (PICK-UP 0 1 2))", "", "OCCURRENCES-OF No movie has been downloaded: (PICK-UP 0 1 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requests);
    Exit e;
    EXPECT_EQ(serve(c.requests, e), c.replies);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 1);
    const std::string expected = "***** " + c.message;
    EXPECT_EQ(e.err.substr(0, expected.size()), expected);
  }
  // A fuzz of zero and a negative delta are what the programs may send.
  Exit e;
  EXPECT_EQ(serve("(SET-PARAMETERS! #F #T \"movak2001\" -5 0)", e), "(0)");
  EXPECT_EQ(e.status, 0);
}

}  // namespace
