// Images by URL, from a one-shot HTTP server on loopback inside the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/globals.h"
#include "core/printer.h"
#include "remote/url_pnm.h"

namespace {

using namespace caldrakit;
using namespace marlib;

// Listens on a free loopback port and answers one request with the canned
// response, then closes.  The request line is kept for the test.
class OneShotServer {
 public:
  // Binding and listening finish before the thread starts, so url() has its port and a client that
  // connects before accept() runs waits in the listen queue.
  explicit OneShotServer(std::string response) : response_(std::move(response)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      ADD_FAILURE() << "cannot listen on loopback";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread uses fd_ in serve(), so it is joined before the socket is closed.
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  Value url(const std::string& path) const { return Value("http://127.0.0.1:" + std::to_string(port_) + path); }
  // The request, once the one answer has been sent.
  std::string request() {
    // The join puts the last write to request_ before this read, so the string needs no lock; the
    // destructor then finds nothing left to join.
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buffer[1024];
    // The request may arrive in pieces, so bytes are gathered until its empty line, which the
    // client sends as two bare line feeds.
    while (request_.find("\n\n") == std::string::npos) {
      ssize_t got = ::read(c, buffer, sizeof buffer);
      if (got <= 0) break;
      request_.append(buffer, std::size_t(got));
    }
    std::size_t sent = 0;
    while (sent < response_.size()) {
      ssize_t put = ::write(c, response_.data() + sent, response_.size() - sent);
      if (put <= 0) break;
      sent += std::size_t(put);
    }
    ::close(c);
  }
  std::string response_;
  int fd_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

// The empty line matters: open_http_stream skips header lines until one that is just "\r", and the
// body starts right after it.
std::string ok(const std::string& body) { return "HTTP/1.0 200 OK\r\nContent-Type: image/x-portable-anymap\r\n\r\n" + body; }

TEST(UrlPnm, TheBodyIsReadAsAnImage) {
  struct Case {
    std::string body;
    const char* image;
  };
  // The P6 text is given its length, 11 header bytes and 6 samples, because a plain literal would
  // end at the first zero byte. In the P5 case one line feed ends the header and the second is the
  // sample 10.
  const Case cases[] = {
      {"P2\n3 1\n255\n1 2 3\n", "#(PGM #F 255 #(#(1 2 3)))"},
      {"P1 2 1 0 1", "#(PBM #F #(#(#T #F)))"},
      {std::string("P6\n2 1\n255\n\xff\x80\x00\x00\x00\xff", 17),
       "#(PPM #T 255 #(#(255 0)) #(#(128 0)) #(#(0 255)))"},
      {"P5 2 1 255\n\n\x07", "#(PGM #T 255 #(#(10 7)))"},
  };
  for (const Case& c : cases) {
    OneShotServer server(ok(c.body));
    EXPECT_EQ(write_to_string(to_value(read_pnm_from_url(server.url("/images/a.ppm")))), c.image);
    // No extension is added to the path.
    EXPECT_EQ(server.request(), "GET /images/a.ppm HTTP/1.0\n\n");
  }
}

TEST(UrlPnmDeathTest, RefusalsAreThoseOfReadPnm) {
  program = Value("remote_tests");
  panic_p = true;
  struct Case {
    std::string response;
    int status;
    std::string message;
  };
  // The 4 by 4 P6 image needs 48 sample bytes and gets 3, which exits with status 1, not 255. The
  // 404 is refused in open_http_stream, before read_pnm runs.
  const Case cases[] = {
      {ok("P4\n3 2\n\x01\x02"), 255, "^remote_tests: Cannot \\(yet\\) read a raw pbm image\n$"},
      {ok("P9 1 1 255 0"), 255, "^remote_tests: Incorrect format for a pnm image\n$"},
      {ok("P6 4 4 255\n\x01\x02\x03"), 1, "PNM data end early: http://127.0.0.1:[0-9]+/x"},
      {"HTTP/1.0 404 Not Found\r\n\r\n", 255, "^remote_tests: Cannot open URL\n$"},
  };
  // The server is made inside the statement so that its thread runs in the death test's child
  // process.
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          OneShotServer server(c.response);
          read_pnm_from_url(server.url("/x"));
        },
        testing::ExitedWithCode(c.status), c.message);
}

}  // namespace
