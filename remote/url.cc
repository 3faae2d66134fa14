#include "remote/url.h"

#include <cctype>

#include "core/error.h"
#include "core/files.h"
#include "core/ports.h"
#include "core/printer.h"
#include "core/list_accessors.h"
#include "remote/client.h"
#include "remote/server.h"
#include "remote/socket.h"

namespace marlib {

using namespace caldrakit;

namespace {

// Longest response header read before the body, in bytes.
constexpr std::size_t max_header_bytes = 1 << 20;

// The text after "http://", once the URL has been checked.
std::string url_rest(const Value& url) {
  if (!string_p(url)) panic("Invalid URL");
  const std::string& s = string_chars(url);
  if (s.size() < 7 || s.compare(0, 7, "http://") != 0) panic("Invalid URL");
  return s.substr(7);
}

[[noreturn]] void cannot_open() { panic("Cannot open URL"); }

// One line of the response header, without its line feed; end of input or
// a header past its bound is refused.
std::string header_line(IStream& in, std::size_t& budget) {
  std::string line;
  while (true) {
    int c = in.get();
    if (c == -1) cannot_open();
    if (budget == 0) cannot_open();
    --budget;
    if (c == '\n') return line;
    line.push_back(char(c));
  }
}

bool is_white(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Field n of a line split at runs of white space, or nothing.
bool field(const std::string& line, std::size_t n, std::string& out) {
  std::size_t i = 0;
  for (std::size_t k = 0;; ++k) {
    while (i < line.size() && is_white(line[i])) ++i;
    if (i == line.size()) return false;
    std::size_t j = i;
    while (j < line.size() && !is_white(line[j])) ++j;
    if (k == n) {
      out = line.substr(i, j - i);
      return true;
    }
    i = j;
  }
}

}  // namespace

std::string url_hostname(const Value& url) {
  std::string rest = url_rest(url);
  return rest.substr(0, rest.find_first_of("/:"));
}

int url_port(const Value& url) {
  std::string rest = url_rest(url);
  std::size_t colon = rest.find(':'), slash = rest.find('/');
  if (colon == std::string::npos || (slash != std::string::npos && colon > slash)) return 80;
  std::string text = rest.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
  Value port = string_to_number(text);
  if (!integer_p(port) || integer_value(port) < 0 || integer_value(port) > 65535) panic("Invalid URL");
  return int(integer_value(port));
}

std::string url_pathname(const Value& url) {
  std::string rest = url_rest(url);
  std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return "";
  std::string path = rest.substr(slash + 1);
  for (char c : path)
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) panic("Invalid URL");
  return path;
}

Value open_http_stream(const std::string& hostname, int port, const std::string& pathname) {
  open_connection_to_server(hostname, port);
  std::shared_ptr<Connection> c = get_in();
  c->out().set_failure([] { cannot_open(); });
  Value output = make_output_port(c);
  SocketOStream& out = marlib::output_port_stream(output, "OPEN-HTTP-STREAM");
  out.put(format_string("GET /~a HTTP/1.0~%", Value(pathname)));
  out.put('\n');
  out.flush();
  close_port(output);
  SocketIStream& in = c->in();
  std::size_t budget = max_header_bytes;
  std::string status = header_line(in, budget), code;
  if (!field(status, 1, code)) cannot_open();
  Value n = string_to_number(code);
  if (!number_p(n) || !num_eq(n, Value(200))) cannot_open();
  while (header_line(in, budget) != "\r") {
  }
  // The body is read through an input port of the library's own, the kind
  // that read, read-line and the other readers take.
  Connection* connection = c.get();
  return caldrakit::make_input_port(InputSource{&in, c, [connection] { return connection->in().ready(); },
                                     [connection] { connection->close_input(); }});
}

Value open_input_url(const Value& url) {
  return open_http_stream(url_hostname(url), url_port(url), url_pathname(url));
}

Value call_with_input_url(const Value& url, const std::function<Value(IStream&)>& procedure) {
  Value port = open_input_url(url);
  Value v = procedure(caldrakit::input_port_stream(port, "CALL-WITH-INPUT-URL"));
  caldrakit::close_input_port(port, "CALL-WITH-INPUT-URL");
  return v;
}

Value read_url(const Value& url) {
  return call_with_input_url(url, [](IStream& in) {
    std::vector<Value> lines;
    while (true) {
      Value line = read_line(in);
      if (eof_object_p(line)) break;
      lines.push_back(line);
    }
    return list_from(lines);
  });
}

Value read_object_from_url(const Value& url) {
  return call_with_input_url(url, [](IStream& in) { return read(in); });
}

Value read_line_segments_from_url(const Value& url) {
  // The URL is checked before the extension is added, so that a non-string
  // is "Invalid URL" rather than a pathname error.
  url_rest(url);
  Value with_extension = Value(default_extension(string_chars(url), "lines"));
  return call_with_input_url(with_extension, [](IStream& in) {
    std::vector<Value> segments;
    Value line_segment = intern("LINE-SEGMENT");
    while (true) {
      Value x1 = read(in), y1 = read(in), x2 = read(in), y2 = read(in);
      if (eof_object_p(y2)) break;
      segments.push_back(make_vector({line_segment, make_vector({x1, y1}), make_vector({x2, y2})}));
    }
    return list_from(segments);
  });
}

}  // namespace marlib
