// Reading and writing: values, lines and characters on the port given or,
// without one, on standard output or on standard input; ports as values,
// opening and closing ports over files; files of text lines and files of
// one value; values to and from their text in a string.
#include "core/base_ops.h"
#include "core/files.h"
#include "core/ports.h"
#include "core/printer.h"
#include "core/reader.h"

namespace caldrakit {

namespace {

IStream& input_of(std::span<const Value> a, std::size_t k, std::string_view op) {
  return a.size() > k ? input_port_stream(a[k], op) : standard_input();
}

Value char_or_eof(int c) { return c < 0 ? Value::eof() : Value::character(static_cast<unsigned char>(c)); }

using V = const Value&;

}  // namespace

void register_port_operations(Operations& ops) {
  // Values, lines and characters, on standard input and output or on a port.
  ops.define_raw("write", {"x", "port"}, 1, 2, [](OperationName self, std::span<const Value> a) {
    write(a[0], a.size() == 2 ? output_port_stream(a[1], self.upper) : standard_output());
    return Value::undefined();
  });
  ops.define_raw("display", {"x", "port"}, 1, 2, [](OperationName self, std::span<const Value> a) {
    display(a[0], a.size() == 2 ? output_port_stream(a[1], self.upper) : standard_output());
    return Value::undefined();
  });
  ops.define_raw("newline", {"port"}, 0, 1, [](OperationName self, std::span<const Value> a) {
    newline(a.size() == 1 ? output_port_stream(a[0], self.upper) : standard_output());
    return Value::undefined();
  });
  ops.define("pretty-write", {"x"}, [](V x) { pretty_write(x, standard_output()); });
  ops.define_raw("read", {"port"}, 0, 1, [](OperationName self, std::span<const Value> a) {
    return a.empty() ? read() : read(input_port_stream(a[0], self.upper));
  });
  ops.define_raw("read-line", {"port"}, 0, 1, [](OperationName self, std::span<const Value> a) {
    return a.empty() ? read_line() : read_line(input_port_stream(a[0], self.upper));
  });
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

  // Ports over files.
  ops.define("open-input-file", {"pathname"}, [](std::string p) { return open_input_file_port(p); });
  ops.define("open-output-file", {"pathname"}, [](std::string p) { return open_output_file_port(p); });
  ops.define("close-input-port", {"port"}, [](const Value& p) { close_input_port(p); });
  ops.define("close-output-port", {"port"}, [](const Value& p) { close_output_port(p); });
  ops.define("call-with-input-file", {"pathname", "procedure"}, [](std::string p, ProcedureArg procedure) {
    Value port = open_input_file_port(p);
    struct Close {
      Value port;
      ~Close() { close_input_port(port); }
    } close{port};
    return procedure({port});
  });
  // The file is put in place once the procedure has returned; when it stops
  // with an error instead, the target is left as it was.
  ops.define("call-with-output-file", {"pathname", "procedure"},
             [](OperationName self, std::string p, ProcedureArg procedure) {
               Value port = open_output_file_port(p);
               struct Abandon {
                 Value port;
                 ~Abandon() { abandon_output_port(port); }
               } abandon{port};
               Value result = procedure({port});
               close_output_port(port, self.upper);
               return result;
             });
  ops.define("flush-buffer", {"port"},
             [](OperationName self, const Value& p) { output_port_stream(p, self.upper).flush(); });
  ops.define("eof-object?", {"x"}, [](const Value& x) { return eof_object_p(x); });
  // Without a port: whether standard input has a character ready.
  define_raw_named(ops, "char-ready?", {"port"}, 0, 1, [](const std::string& op) {
    return [op](std::span<const Value> a) {
      return Value::boolean(a.empty() ? standard_input_ready() : char_ready_p(a[0], op));
    };
  });

  // Text-line files and value files.
  ops.define("read-file", {"pathname"}, [](std::string p) { return read_file(p); });
  ops.define("write-file", {"lines", "pathname"}, [](OperationName self, const Value& lines, std::string p) {
    check_list(self.upper, lines);
    for (const Value& line : list_to_vector(lines))
      if (!string_p(line)) runtime_error(self.upper, "Argument is not a STRING: ~s", line);
    return write_file(lines, p);
  });
  ops.define("read-object-from-file", {"pathname"}, [](std::string p) { return read_object_from_file(p); });
  ops.define("write-object-to-file", {"object", "pathname"}, [](const Value& v, std::string p) {
    write_object_to_file(v, p);
  });
  ops.define("read-from-string", {"string"}, [](std::string s) { return read_from_string(s); });
  ops.define("write-to-string", {"x"}, [](const Value& x) { return write_to_string(x); });
}

}  // namespace caldrakit
