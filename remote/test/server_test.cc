// The registry and the request checks of the server, in process; the
// server loop itself runs over loopback in the ostrel tests and through the
// client tests.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/globals.h"
#include "core/printer.h"
#include "core/reader.h"
#include "remote/server.h"
#include "remote/socket.h"

namespace {

using namespace caldrakit;
using namespace marlib;

TEST(Registry, StartsWithPingThenShutdown) {
  remote_startup();
  ASSERT_GE(length(services), 2u);
  Value tail = services;
  while (length(tail) > 2) tail = cdr(tail);
  EXPECT_EQ(symbol_name(car(car(tail))), "PING");
  EXPECT_EQ(symbol_name(car(car(cdr(tail)))), "SHUTDOWN");
  EXPECT_EQ(write_to_string(serve_request(read_from_string("(PING)"))), "0");
}

TEST(Registry, TheNewestRegistrationOfASymbolAnswers) {
  remote_startup();
  define_service("TWICE", 1, [](std::span<const Value>) { return Value("old"); });
  define_service("TWICE", 1, [](std::span<const Value> a) { return list({a[0], a[0]}); });
  EXPECT_EQ(write_to_string(serve_request(read_from_string("(twice #(1 2.))"))), "(#(1 2.) #(1 2.))");
  EXPECT_FALSE(find_service(intern("NO-SUCH-SERVICE")).truthy());
}

TEST(RegistryDeathTest, ShutdownExitsWithStatusZero) {
  remote_startup();
  EXPECT_EXIT(serve_request(read_from_string("(SHUTDOWN)")), ::testing::ExitedWithCode(0), "");
}

// One message over a socket: the reader's messages come back as text, and a
// text past the size bound is refused without reading it to its end.
TEST(Messages, ReadMessageBoundsSizeAndReportsMalformedText) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string text = "(PING) (A \"" + std::string(5000, 'x') + "\") (B) )";
  ASSERT_EQ(write(sv[1], text.data(), text.size()), ssize_t(text.size()));
  close(sv[1]);
  Connection c(sv[0]);
  ReadResult r = read_message(c.in(), 100);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(write_to_string(r.value), "(PING)");
  r = read_message(c.in(), 100);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "Message is larger than 100 bytes");
}

TEST(Messages, ReadinessSeesBufferedInputAndEndOfInput) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Connection c(sv[0]);
  EXPECT_FALSE(c.in().ready());
  ASSERT_EQ(write(sv[1], "(1)(2)", 6), 6);
  EXPECT_TRUE(c.in().ready());
  EXPECT_EQ(write_to_string(read_message(c.in(), 0).value), "(1)");
  EXPECT_TRUE(c.in().buffered());
  EXPECT_TRUE(c.in().ready());
  EXPECT_EQ(write_to_string(read_message(c.in(), 0).value), "(2)");
  EXPECT_FALSE(c.in().ready());
  close(sv[1]);
  EXPECT_TRUE(c.in().ready());
  EXPECT_TRUE(eof_object_p(read_message(c.in(), 0).value));
}

}  // namespace
