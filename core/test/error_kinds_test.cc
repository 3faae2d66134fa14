// The kind each run-time error is raised with, as a handler sees it: a file
// that cannot be made, opened or written is of kind kFile whatever the
// operation, an error over an operation's arguments or a value of kind
// kOther even where the operation is one of the file operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/files.h"
#include "core/ports.h"
#include "core/printer.h"
#include "core/reader.h"

namespace caldrakit {
namespace {

struct Raised {
  std::string op, message;
  ErrorKind kind;
};

[[noreturn]] void raise(std::string_view op, std::string_view message) {
  throw Raised{std::string(op), std::string(message), runtime_error_kind()};
}

struct Handled {
  RuntimeErrorHandler previous = set_runtime_error_handler(raise);
  ~Handled() { set_runtime_error_handler(previous); }
};

TEST(ErrorKinds, EachErrorIsOfTheKindItIsAbout) {
  const std::string missing = "/nonexistent-caldra-dir/x";
  struct Case {
    const char* name;
    std::function<void()> raise;
    const char* op;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"a file that cannot be opened", [&] { open_input_file(missing); }, "FILENAME->FILE", ErrorKind::kFile},
      {"a file that cannot be made", [&] { write_file(list({make_string("a")}), missing); }, "FILENAME->FILE",
       ErrorKind::kFile},
      {"a port on a file that cannot be made", [&] { open_output_file_port(missing); }, "FILENAME->FILE",
       ErrorKind::kFile},
      {"a write that fails",
       [] {
         std::FILE* full = std::fopen("/dev/full", "w");
         ASSERT_NE(full, nullptr);
         struct Closed {
           std::FILE* f;
           ~Closed() { std::fclose(f); }
         } closed{full};
         FileOStream out(full);
         out.put(std::string(1 << 16, 'x'));
         out.flush();
       },
       "WRITE-CHAR", ErrorKind::kFile},
      {"an argument of a file operation", [] { output_port_stream(Value(5), "WRITE-CHAR"); }, "WRITE-CHAR",
       ErrorKind::kOther},
      {"an argument error", [] { car(Value(5)); }, "CAR", ErrorKind::kOther},
      {"a malformed value read", [] {
         StringIStream in("(1 . )");
         read(in);
       },
       "READ", ErrorKind::kOther},
      {"a compute server's error",
       [] { runtime_error(ErrorKind::kComputeServer, "RESULT", "Compute server ~a closed the connection", "h:1"); },
       "RESULT", ErrorKind::kComputeServer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handled handled;
    try {
      c.raise();
      ADD_FAILURE() << "no error";
    } catch (const Raised& r) {
      EXPECT_EQ(r.op, c.op) << r.message;
      EXPECT_EQ(r.kind, c.kind) << r.message;
    }
    // Outside the handler the kind is kOther again.
    EXPECT_EQ(runtime_error_kind(), ErrorKind::kOther);
  }
}

}  // namespace
}  // namespace caldrakit
