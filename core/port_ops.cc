// Ports as values (input-port?, output-port?) and characters on ports:
// write-char, read-char and peek-char, on the port given or, without one,
// on standard output or on standard input, the stream that read and
// read-line take without a port.
#include "core/base_ops.h"
#include "core/ports.h"

namespace caldrakit {

namespace {

IStream& input_of(std::span<const Value> a, std::size_t k, std::string_view op) {
  return a.size() > k ? input_port_stream(a[k], op) : standard_input();
}

Value char_or_eof(int c) { return c < 0 ? Value::eof() : Value::character(static_cast<unsigned char>(c)); }

}  // namespace

void register_port_char_operations(Operations& ops) {
  ops.define("input-port?", {"obj"}, [](const Value& x) { return input_port_p(x); });
  ops.define("output-port?", {"obj"}, [](const Value& x) { return output_port_p(x); });
  define_raw_named(ops, "write-char", {"char", "port"}, 1, 2, [](const std::string& op) {
    return [op](std::span<const Value> a) {
      unsigned char c = Arg<CharArg>::from(a[0], op).c;
      (a.size() > 1 ? output_port_stream(a[1], op) : standard_output()).put(char(c));
      return Value::undefined();
    };
  });
  define_raw_named(ops, "read-char", {"port"}, 0, 1, [](const std::string& op) {
    return [op](std::span<const Value> a) { return char_or_eof(input_of(a, 0, op).get()); };
  });
  define_raw_named(ops, "peek-char", {"port"}, 0, 1, [](const std::string& op) {
    return [op](std::span<const Value> a) { return char_or_eof(input_of(a, 0, op).peek()); };
  });
}

}  // namespace caldrakit
