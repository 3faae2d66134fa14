// The URL reader against a local HTTP server (python3's http.server with
// canned responses, test/url_fixture.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "remote/test/test_support.h"
#include "remote/url.h"

namespace {

using namespace caldrakit;
using namespace marlib;
using namespace remote_test;

// One HTTP child serves the whole suite, so its handle and port are static. A port_ of 0 means
// that no port was read: atoi gives 0 for a line without a number, and the assertion in SetUp then
// keeps the test body from running.
class Url : public ::testing::Test {
 protected:
  // The fixture prints its port once it listens, and ends when its input
  // does: when the suite stops it, or when this process ends.
  static void SetUpTestSuite() {
    port_ = 0;
    http_ = new Child(spawn({"python3", std::string(REMOTE_TEST_DIR) + "/url_fixture.py"}, {}, Stdio::kPipes));
    if (std::optional<std::string> line = read_line(*http_)) port_ = std::atoi(line->c_str());
  }
  static void TearDownTestSuite() {
    kill_child(*http_);
    delete http_;
  }
  void SetUp() override {
    ASSERT_NE(port_, 0) << "the HTTP fixture did not start";
    program = Value("remote_tests");
  }
  static Value url(const std::string& path) {
    return Value("http://127.0.0.1:" + std::to_string(port_) + path);
  }
  static Child* http_;
  static int port_;
};
Child* Url::http_ = nullptr;
int Url::port_ = 0;

TEST(UrlParts, HostPortAndPath) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"http://10.0.0.7:8080/images/a.ppm", "10.0.0.7", 8080, "images/a.ppm"},
      {"http://10.0.0.7", "10.0.0.7", 80, ""},
      {"http://10.0.0.7/a:b", "10.0.0.7", 80, "a:b"},
      {"http://host:81", "host", 81, ""},
      {"http://host/", "host", 80, ""},
      {"http://host/q?x=1#frag", "host", 80, "q?x=1#frag"},
      {"http://", "", 80, ""},
  };
  for (const Case& c : cases) {
    Value u(c.url);
    EXPECT_EQ(url_hostname(u), c.host) << c.url;
    EXPECT_EQ(url_port(u), c.port) << c.url;
    EXPECT_EQ(url_pathname(u), c.path) << c.url;
  }
}

TEST(UrlPartsDeathTest, InvalidUrls) {
  program = Value("remote_tests");
  // "http:/" is one character short of the prefix, the match is case-sensitive, and 42 is no
  // string. Each function for a part of the URL checks this first, so read_url panics before it
  // connects.
  const Value bad[] = {Value("ftp://host/x"), Value("http:/"), Value("HTTP://host/"), Value(42)};
  for (const Value& u : bad) {
    EXPECT_EXIT(url_hostname(u), ::testing::ExitedWithCode(255), "^remote_tests: Invalid URL\n$");
    EXPECT_EXIT(read_url(u), ::testing::ExitedWithCode(255), "^remote_tests: Invalid URL\n$");
  }
  // An empty or malformed port text, and a port outside TCP's range.
  for (const char* u : {"http://host:/x", "http://host:8o/x", "http://host:70000/x", "http://host:80.5"})
    EXPECT_EXIT(url_port(Value(u)), ::testing::ExitedWithCode(255), "^remote_tests: Invalid URL\n$");
  // A path that would add lines or words to the request.
  for (const char* u : {"http://host/a\r\nX-Injected: 1", "http://host/a b", "http://host/a\tb"})
    EXPECT_EXIT(url_pathname(Value(u)), ::testing::ExitedWithCode(255), "^remote_tests: Invalid URL\n$");
}

TEST_F(Url, ReadUrlGivesTheBodyLines) {
  EXPECT_EQ(write_to_string(read_url(url("/two"))), "(\"alpha\" \"beta\")");
  EXPECT_EQ(write_to_string(read_url(url("/q?a=b#c"))), "(\"exact\")");
}

// The client sends no header fields, not even Host: the empty line follows the request line
// directly.
TEST_F(Url, TheRequestIsOneLineAndAnEmptyLine) {
  Value lines = read_url(url("/echo-request"));
  EXPECT_EQ(write_to_string(lines), "(\"GET /echo-request HTTP/1.0\" \"0 headers\")");
}

TEST_F(Url, ReadObjectFromUrlReadsTheFirstValue) {
  EXPECT_EQ(write_to_string(read_object_from_url(url("/object"))), "(1 #(2.5 \"x\"))");
}

// A group is kept only if its fourth read is not end of file. With nine numbers the third round
// reads the ninth as x1, meets the end for the rest and stops, leaving two segments.
TEST_F(Url, LineSegmentsComeInGroupsOfFourAndAnIncompleteGroupIsDropped) {
  EXPECT_EQ(write_to_string(read_line_segments_from_url(url("/nine"))),
            "(#(LINE-SEGMENT #(1 2) #(3 4)) #(LINE-SEGMENT #(5 6.5) #(7 8)))");
  // The extension "lines" is added only where the last component has none.
  EXPECT_EQ(write_to_string(read_line_segments_from_url(url("/segments"))),
            "(#(LINE-SEGMENT #(0 0) #(10 0)) #(LINE-SEGMENT #(10 0) #(10 5)))");
  EXPECT_EQ(write_to_string(read_line_segments_from_url(url("/nine.lines"))),
            "(#(LINE-SEGMENT #(1 2) #(3 4)) #(LINE-SEGMENT #(5 6.5) #(7 8)))");
}

using UrlDeathTest = Url;

// The header loop waits for a line that is exactly "\r"; an empty line ended by a bare line feed
// does not match, so the reader goes on to the end of input and panics. A status line without a
// second field is refused before its code is compared with 200.
TEST_F(UrlDeathTest, ResponsesThatAreNotAComplete200AreRefused) {
  for (const char* path : {"/missing", "/lf-only", "/no-status-code"})
    EXPECT_EXIT(read_url(url(path)), ::testing::ExitedWithCode(255), "^remote_tests: Cannot open URL\n$")
        << path;
}

}  // namespace
