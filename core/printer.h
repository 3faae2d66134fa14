// Writing values in their text form: write, display, number->string,
// pretty-write (the 80-column layout of value files) and format.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace caldrakit {

// An output stream keeps its column and its line width (80).
class OStream {
 public:
  virtual ~OStream() = default;
  void put(char c) {
    put_raw(c);
    if (c == '\n' || c == '\r')
      column_ = 0;
    else if (c == '\t')
      column_ = (column_ / 8 + 1) * 8;
    else
      ++column_;
  }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  int column() const { return column_; }
  int width() const { return width_; }
  virtual void flush() {}

 protected:
  virtual void put_raw(char c) = 0;

 private:
  int column_ = 0;
  int width_ = 80;
};

// A stream on a FILE*.  A failed write is a run-time error of WRITE-CHAR with
// the system's error text.
class FileOStream : public OStream {
 public:
  explicit FileOStream(std::FILE* f, bool is_stderr = false) : f_(f), stderr_(is_stderr) {}
  std::FILE* file() const { return f_; }
  void flush() override;

 protected:
  void put_raw(char c) override;

 private:
  std::FILE* f_;
  bool stderr_;
};

class StringOStream : public OStream {
 public:
  const std::string& str() const { return s_; }
  std::string take() { return std::move(s_); }

 protected:
  void put_raw(char c) override { s_.push_back(c); }

 private:
  std::string s_;
};

OStream& standard_output();
OStream& standard_error();

// An output stream as a value, for format's destination.
Value make_ostream_value(OStream* s);  // not owned
OStream* ostream_of(const Value& v);  // nullptr if not an output-stream value

void write(const Value& v, OStream& s = standard_output());
void display(const Value& v, OStream& s = standard_output());
void newline(OStream& s = standard_output());
void pretty_write(const Value& v, OStream& s);

std::string write_to_string(const Value& v);
std::string display_to_string(const Value& v);

// The text of a flonum as write gives it (16 significant digits, g style,
// a "." appended when the text has neither "." nor "e").
std::string flonum_to_string(double d);

// number->string with base 10, 2, 8, 16 or a format descriptor (INT),
// (FIX n), (SCI n).
std::string number_to_string(const Value& x, const Value& d = Value(10));

// format: destination false (or a string in its place) returns the text,
// true writes to standard output, an output stream writes there.
Value format(const Value& destination, std::string_view fmt, const std::vector<Value>& args);
std::string format_to_string(std::string_view fmt, const std::vector<Value>& args);
template <class... A>
std::string format_string(std::string_view fmt, A&&... args) {
  return format_to_string(fmt, std::vector<Value>{Value(std::forward<A>(args))...});
}

}  // namespace caldrakit
