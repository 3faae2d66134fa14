// Reading values back from their text form.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace caldrakit {

// An input stream with one character of lookahead.  At its end it delivers
// -1 (and the reader the end-of-file value), again at every further attempt.
class IStream {
 public:
  virtual ~IStream() = default;
  int peek() {
    if (!have_) {
      next_ = fetch();
      have_ = true;
    }
    return next_;
  }
  int get() {
    int c = peek();
    if (c != -1) have_ = false;
    return c;
  }
  // Whether peek has looked ahead (at a character or at the end), so that
  // the next get does not read.
  bool has_lookahead() const { return have_; }

 protected:
  virtual int fetch() = 0;

 private:
  int next_ = -1;
  bool have_ = false;
};

// A stream on a FILE*.  A failed read is a run-time error with the system's
// error text; reading standard input first flushes standard output.
class FileIStream : public IStream {
 public:
  explicit FileIStream(std::FILE* f) : f_(f) {}
  std::FILE* file() const { return f_; }

 protected:
  int fetch() override;

 private:
  std::FILE* f_;
};

class StringIStream : public IStream {
 public:
  explicit StringIStream(std::string s) : s_(std::move(s)) {}

 protected:
  int fetch() override { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_++]) : -1; }

 private:
  std::string s_;
  std::size_t pos_ = 0;
};

// The stream that read, read-line and read-char take without a port: the
// one on stdin, unless a reader of standard input of its own (the
// console's loop) has put itself in its place, so that both read one
// buffered input.  set_standard_input returns the stream it replaces;
// nullptr puts the one on stdin back.
IStream& standard_input();
IStream* set_standard_input(IStream* s);

// read: one value, or the end-of-file value when only white space and
// comments remain.  Malformed text is a run-time error of READ (status 1).
// Nesting is kept on the heap, not the C stack, so no text, however deeply
// nested, can overflow the stack.
Value read(IStream& s = standard_input());

// The same, but a malformed text is returned as the reader's message instead
// of ending the process (for peers on a socket).
struct ReadResult {
  Value value;
  std::optional<std::string> error;
};
ReadResult try_read(IStream& s);

// Reads one value from a whole string (run-time error on malformed text).
Value read_from_string(std::string_view text);

// string->number: the number the text spells, or #F.  At most one sign may
// lead the text ("--1" is a symbol in the text form, so it gives #F).
Value string_to_number(std::string_view s);
Value string_to_number(std::string_view s, int radix);

}  // namespace caldrakit
