// A compute server with services for the client tests:
//   PORT ()          the port it serves
//   ECHO (x)         x
//   SLEEP (ms x)     x after ms milliseconds
//   GATE (path x)    x once the named pipe at path has been opened for
//                    writing and closed again: the test decides when
//   DIE ()           ends the process without a reply
//   BYTES (n)        a reply of a list of n ones
//   SILENT ()        no reply: it ends when its client closes the connection
// Command line: [-delay ms] [-accept-wait s] -port N; with -delay it waits
// before listening, with -accept-wait it waits s seconds for its client.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/globals.h"
#include "core/reader.h"
#include "remote/server.h"

namespace {

using caldrakit::Value;

Value served_port;

int body(int argc, char** argv) {
  caldrakit::library_startup();
  marlib::remote_startup();
  caldrakit::program = Value("remote_test_server");
  marlib::define_service("PORT", 0, [](std::span<const Value>) { return served_port; });
  marlib::define_service("ECHO", 1, [](std::span<const Value> a) { return a[0]; });
  marlib::define_service("SLEEP", 2, [](std::span<const Value> a) {
    ::usleep(useconds_t(caldrakit::integer_value(a[0]) * 1000));
    return a[1];
  });
  marlib::define_service("GATE", 2, [](std::span<const Value> a) {
    int fd = ::open(caldrakit::string_chars(a[0]).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) caldrakit::panic("GATE cannot open ~a", a[0]);
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
    return a[1];
  });
  marlib::define_service("BYTES", 1, [](std::span<const Value> a) {
    std::vector<Value> ones(std::size_t(caldrakit::integer_value(a[0])), Value(1));
    return caldrakit::list_from(ones);
  });
  marlib::define_service("SILENT", 0, [](std::span<const Value>) -> Value {
    const int fd = marlib::get_in()->fd();
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
    ::_exit(0);
  });
  marlib::define_service("DIE", 0, [](std::span<const Value>) -> Value { ::_exit(3); });
  int i = 1;
  if (argc > i + 1 && std::string(argv[i]) == "-delay") {
    ::usleep(useconds_t(std::atoi(argv[i + 1]) * 1000));
    i += 2;
  }
  if (argc > i + 1 && std::string(argv[i]) == "-accept-wait") {
    marlib::accept_wait_seconds = std::atoi(argv[i + 1]);
    i += 2;
  }
  if (argc != i + 2 || std::string(argv[i]) != "-port") return 2;
  served_port = caldrakit::string_to_number(argv[i + 1]);
  marlib::server(served_port);
}

}  // namespace

int main(int argc, char** argv) { return caldrakit::run_program(body, argc, argv); }
