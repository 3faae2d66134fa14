// A small HTTP/1.0 reader of data addressed by "http://" URLs.
#pragma once

#include <functional>
#include <string>

#include "core/reader.h"
#include "core/value.h"

namespace marlib {

using caldrakit::Value;

// The parts of a URL "http://host[:port][/path]".  A URL that is not a
// string beginning with "http://" panics "Invalid URL"; so does a port text
// that is not an integer from 0 to 65535, and a path holding white space or
// control characters (which would change the request).
std::string url_hostname(const Value& url);
int url_port(const Value& url);
std::string url_pathname(const Value& url);

// Sends "GET /path HTTP/1.0" and an empty line and returns an input port at
// the first byte of the body, a port of the library's own (core/ports.h)
// that read, read-line, char-ready? and close-input-port take as they take
// a file's; anything but status 200 with a complete header panics "Cannot
// open URL".
Value open_http_stream(const std::string& hostname, int port, const std::string& pathname);
Value open_input_url(const Value& url);
// Opens the URL, calls the procedure with the stream of the body, closes it
// and returns the procedure's value.
Value call_with_input_url(const Value& url, const std::function<Value(caldrakit::IStream&)>& procedure);

// The body as a list of lines, as one value, and as line segments (the URL
// gets the default extension "lines"; an incomplete last group of four
// numbers is dropped).
Value read_url(const Value& url);
Value read_object_from_url(const Value& url);
Value read_line_segments_from_url(const Value& url);

}  // namespace marlib
