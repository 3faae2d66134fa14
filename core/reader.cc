/*
 * Turns characters into values. Reader cuts the stream into tokens, with the stream's one
 * character of lookahead, and value_from assembles the tokens into lists, vectors and quote forms.
 * Malformed text is thrown as ReadError and caught in try_read, which returns the message; read
 * makes a run-time error of it and string_to_number makes it #F. The position is kept in the
 * stream, not in Reader, so successive reads of one stream take successive values.
 */
#include "core/reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/printer.h"

namespace caldrakit {

int FileIStream::fetch() {
  if (f_ == stdin) flush_stdout();
  int c = std::getc(f_);
  // getc gives EOF both at the end and on a failure; ferror tells the two apart, so a failed read
  // is not taken for the end of the input.
  if (c == EOF && std::ferror(f_)) runtime_error_message(ErrorKind::kOther, "READ-CHAR", std::strerror(errno));
  return c == EOF ? -1 : c;
}

namespace {
// Null while the stream on stdin is in use. The pointer is borrowed: nothing here deletes it, so
// whoever sets it keeps the stream alive until it is replaced.
IStream* standard_input_in_place = nullptr;
}  // namespace

IStream& standard_input() {
  // Created at the first call and never deleted, so it outlives static destruction and keeps its
  // lookahead while another stream stands in its place.
  static FileIStream* s = new FileIStream(stdin);
  return standard_input_in_place ? *standard_input_in_place : *s;
}

// The result is null when the stream on stdin was in use, so handing it back later restores either
// state.
IStream* set_standard_input(IStream* s) {
  IStream* previous = standard_input_in_place;
  standard_input_in_place = s;
  return previous;
}

namespace {

struct ReadError {
  std::string message;
};

[[noreturn]] void fail_read(std::string message) { throw ReadError{std::move(message)}; }
[[noreturn]] void unexpected_eof() { fail_read("Unexpected end-of-file"); }

bool is_white(int c) { return c == ' ' || (c >= 9 && c <= 13); }
// The end of the input counts as a delimiter, which is what stops the loop of read_number there. A
// quote mark does not count, so 12'a is one malformed number, not two tokens.
bool is_delimiter(int c) {
  return c == -1 || is_white(c) || c == '(' || c == ')' || c == '"' || c == ';';
}
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// The test c > 0 keeps out the zero character, which strchr would find at the terminator of the
// string.
bool is_special_initial(int c) { return c > 0 && c < 128 && std::strchr("!$%&*/:<=>?^_~", c); }
bool is_symbol_char(int c) {
  return is_letter(c) || is_digit(c) || is_special_initial(c) || c == '.' || c == '+' || c == '-';
}
int upcase(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

enum class Tok { Value, Open, Close, VectorOpen, Period, Quote, Quasi, Unquote, UnquoteSplicing, Eof };

// The value has a meaning only for Tok::Value; the other kinds carry a default one.
struct Token {
  Tok kind;
  Value value;
};

class Reader {
 public:
  explicit Reader(IStream& s) : s_(s) {}

  Value read_top() {
    Token t = next_token();
    // The end is a value only before the first token; once a datum has begun, value_from treats it
    // as an error.
    if (t.kind == Tok::Eof) return Value::eof();
    return value_from(std::move(t));
  }

 private:
  // Skips white space and comments; the end of the input inside a comment
  // is an error.
  void skip() {
    while (true) {
      int c = s_.peek();
      if (c == -1) return;
      if (is_white(c)) {
        s_.get();
      } else if (c == ';') {
        s_.get();
        while (true) {
          int d = s_.get();
          if (d == -1) unexpected_eof();
          if (d == '\n') break;
        }
      } else {
        return;
      }
    }
  }

  Token next_token() {
    skip();
    int c = s_.get();
    if (c == -1) return {Tok::Eof, Value()};
    // read_symbol folds only the characters it takes itself, so the first one is folded here: foo
    // becomes FOO.
    if (is_letter(c)) return value_token(read_symbol(std::string(1, char(upcase(c)))));
    switch (c) {
      case '"':
        return value_token(read_string());
      case '(':
        return {Tok::Open, Value()};
      case ')':
        return {Tok::Close, Value()};
      case '\'':
        return {Tok::Quote, Value()};
      case '`':
        return {Tok::Quasi, Value()};
      case ',':
        // Only an @ is taken along with the comma; another character stays in the stream to begin
        // the next token.
        if (s_.peek() == '@') {
          s_.get();
          return {Tok::UnquoteSplicing, Value()};
        }
        return {Tok::Unquote, Value()};
      case '.': {
        // The next character decides: .5 is a number, a period before white space is the one of a
        // dotted list, and ... is a symbol.
        int n = s_.peek();
        if (is_digit(n)) return value_token(read_number(".", 10, 1));
        if (is_white(n)) return {Tok::Period, Value()};
        return value_token(read_symbol("."));
      }
      case '#': {
        int n = s_.get();
        if (n == -1) unexpected_eof();
        int f = upcase(n);
        switch (f) {
          case '(':
            return {Tok::VectorOpen, Value()};
          case '\\':
            return value_token(read_character());
          case 'T':
            return value_token(kTrue);
          case 'F':
            return value_token(kFalse);
          case 'B':
            return value_token(read_number("", 2, 1));
          case 'O':
            return value_token(read_number("", 8, 1));
          case 'D':
            return value_token(read_number("", 10, 1));
          case 'X':
            return value_token(read_number("", 16, 1));
          default:
            fail_read(format_string("Invalid # option: ~a", Value::character(f)));
        }
      }
      case '\\': {
        int n = s_.get();
        if (n == -1) unexpected_eof();
        // The escaped character keeps its case while those after it are folded, so \foo is the
        // symbol fOO.
        return value_token(read_symbol(std::string(1, char(n))));
      }
      case '+':
      case '-': {
        int n = s_.peek();
        // A sign begins a number only before a digit, # or a period; otherwise it begins a symbol,
        // such as - or ->x.
        if (is_digit(n) || n == '#' || n == '.') return value_token(read_signed_number(char(c)));
        return value_token(read_symbol(std::string(1, char(c))));
      }
      default:
        if (is_special_initial(c)) return value_token(read_symbol(std::string(1, char(c))));
        // Digits arrive here, and so does a character that can begin no token, such as @, which
        // read_number then reports as an illegal digit.
        return value_token(read_signed_number(char(c)));
    }
  }

  static Token value_token(Value v) { return {Tok::Value, std::move(v)}; }

  Value read_symbol(std::string name) {
    while (true) {
      int c = s_.peek();
      if (c == '\\') {
        s_.get();
        int d = s_.get();
        if (d == -1) unexpected_eof();
        name.push_back(char(d));
      } else if (c != -1 && is_symbol_char(c)) {
        s_.get();
        name.push_back(char(upcase(c)));
      } else {
        break;
      }
    }
    return intern(name);
  }

  Value read_string() {
    std::string chars;
    while (true) {
      int c = s_.get();
      if (c == -1) unexpected_eof();
      if (c == '"') break;
      // The backslash makes the next character literal, which lets a quote or a backslash into the
      // string; \n therefore gives the letter n, not a newline.
      if (c == '\\') {
        c = s_.get();
        if (c == -1) unexpected_eof();
      }
      chars.push_back(char(c));
    }
    return make_string(std::move(chars));
  }

  Value read_character() {
    int c = s_.get();
    if (c == -1) unexpected_eof();
    // A letter directly before a delimiter stands for itself with its case kept, as in #\a. A
    // longer run is a name in either case, as in #\space. Other characters never begin a name, so
    // #\( needs no delimiter after it.
    if (is_letter(c) && !is_delimiter(s_.peek())) {
      Value name = read_symbol(std::string(1, char(upcase(c))));
      const std::string& n = symbol_name(name);
      if (n == "TAB") return Value::character(9);
      if (n == "NEWLINE" || n == "LINEFEED") return Value::character(10);
      if (n == "FORMFEED") return Value::character(12);
      if (n == "RETURN") return Value::character(13);
      if (n == "SPACE") return Value::character(32);
      fail_read(format_string("Unrecognized CHARACTER NAME: ~s", name));
    }
    return Value::character(static_cast<unsigned char>(c));
  }

  // A number whose sign is not yet known; `first` has already been taken.
  Value read_signed_number(char first) {
    int sign = 1;
    std::string start;
    if (first == '+' || first == '-') {
      sign = first == '-' ? -1 : 1;
      int c = s_.get();
      if (c == -1) unexpected_eof();
      first = char(c);
    }
    // Reached only after a sign, since next_token handles a leading # itself. The sign precedes
    // the base: -#xff is -255.
    if (first == '#') {
      int c = s_.get();
      if (c == -1) unexpected_eof();
      switch (upcase(c)) {
        case 'B':
          return read_number("", 2, sign);
        case 'O':
          return read_number("", 8, sign);
        case 'D':
          return read_number("", 10, sign);
        case 'X':
          return read_number("", 16, sign);
        default:
          fail_read(format_string("Invalid number base: ~a", Value::character(static_cast<unsigned char>(c))));
      }
    }
    return read_number(std::string(1, first), 10, sign);
  }

  static int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above every base in use, so the comparison with the base rejects the character.
    return 99;
  }

  // Checks the whole text before strtod sees it, since strtod would silently stop at trailing
  // characters and also accept forms such as inf. A digit is required in the mantissa and, after
  // an e, in the exponent: 1. and .5 pass, while a lone period and 1e do not.
  static bool decimal_syntax(const std::string& t) {
    std::size_t i = 0, n = t.size();
    std::size_t digits = 0;
    while (i < n && is_digit(t[i])) ++i, ++digits;
    if (i < n && t[i] == '.') {
      ++i;
      while (i < n && is_digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
      std::size_t e = 0;
      while (i < n && is_digit(t[i])) ++i, ++e;
      if (e == 0) return false;
    }
    return i == n;
  }

  // The rest of a number token: `text` holds what was taken so far.
  Value read_number(std::string text, int base, int sign) {
    while (!is_delimiter(s_.peek())) text.push_back(char(s_.get()));
    bool is_float = !text.empty() && text[0] == '.';
    // In base 16 an e is a digit, so 1e5 is a floating-point number but #x1e5 is the integer 485.
    // A point in another base still marks a float, so that #b1.1 gets the message about base 10.
    for (std::size_t i = 1; i < text.size() && !is_float; ++i)
      if (text[i] == '.' || (base != 16 && (text[i] == 'e' || text[i] == 'E'))) is_float = true;
    // Empty text, as after a bare #x, must not count as a number, though the loop below would find
    // no bad digit in it.
    bool all_digits = !text.empty();
    for (char c : text)
      if (digit_value(c) >= base) all_digits = false;
    if (all_digits && !is_float) {
      std::int64_t acc = 0;
      double facc = 0.0;
      bool floating = false;
      for (char c : text) {
        int d = digit_value(c);
        // Beyond this bound the digits accumulate in a double, so a long text cannot overflow acc:
        // the largest value it reaches is 33554431 * 16 + 15 = 536870911.
        if (!floating && acc > 33554431) {
          floating = true;
          facc = double(acc);
        }
        if (floating)
          facc = facc * base + d;
        else
          acc = acc * base + d;
      }
      double result = floating ? facc * sign : double(acc) * sign;
      // The range decides the type, not the way the digits were summed: 335544320 passes through
      // the double, which holds it exactly, and still becomes a fixnum. Larger magnitudes become
      // flonums.
      if (result >= double(fixnum_min) && result <= double(fixnum_max))
        return Value::fixnum(std::int64_t(result));
      return make_flonum(result);
    }
    if (!is_float) fail_read(format_string("Illegal digit(s) in integer: ~a", text));
    if (base != 10) fail_read(format_string("Floating point numbers must be base 10: ~a", text));
    if (!decimal_syntax(text)) fail_read(format_string("Illegal floating point number: ~a", text));
    double d = std::strtod(text.c_str(), nullptr);
    // Subtracting from 0.0 instead of negating makes -0.0 read as plain 0.0.
    return make_flonum(sign < 0 ? 0.0 - d : d);
  }

  // Values are built with an explicit stack of the lists, vectors and quote
  // forms being read, so that the depth of nesting is bounded by memory
  // only, never by the C stack.
  struct Frame {
    enum Kind { List, Vector, Quoted } kind;
    explicit Frame(Kind k) : kind(k) {}
    // List: where it stands, and the value after its period.
    enum ListState { Elements, FinalTail, Close } state = Elements;
    // Stays the empty list when no period occurs, which makes the result a proper list.
    Value tail = kNil;
    // List and Vector: the elements so far.
    std::vector<Value> elements;
    // The list, made from its end: no pair of it is changed once made, so
    // that none is a root of the collector of cycles (core/value.h), which
    // would go through every form of a program at each of its rounds.
    Value list() {
      // Empties the frame, so the caller pops it afterwards. With elements 1 2 and tail 3 the
      // steps give (2 . 3), then (1 2 . 3).
      Value l = std::move(tail);
      for (std::size_t k = elements.size(); k > 0; --k) l = cons(std::move(elements[k - 1]), std::move(l));
      return l;
    }
    // Quoted: the symbol that heads the two-element list.
    const char* quote = nullptr;
  };

  static const char* quote_symbol(Tok kind) {
    switch (kind) {
      case Tok::Quote:
        return "QUOTE";
      case Tok::Quasi:
        return "QUASIQUOTE";
      case Tok::Unquote:
        return "UNQUOTE";
      default:
        return "UNQUOTE-SPLICING";
    }
  }

  // One value from its first token.
  Value value_from(Token t) {
    std::vector<Frame> stack;
    // Each turn handles one token. An opening or quote token pushes a frame and fetches the next;
    // a token that completes a value passes it to the inner loop. The function returns before
    // fetching another token, so the text after the value stays unread.
    while (true) {
      Frame* top = stack.empty() ? nullptr : &stack.back();
      if (top && top->kind == Frame::List && top->state == Frame::Close) {
        // After the value that follows a period only the close may come.
        if (t.kind == Tok::Eof) unexpected_eof();
        if (t.kind != Tok::Close) fail_read("Poorly formed LIST");
        // The close is replaced by the finished list as a value token, which then takes the
        // ordinary path into the enclosing frame. `top` must be looked up again, because its frame
        // is gone.
        t = {Tok::Value, top->list()};
        stack.pop_back();
        top = stack.empty() ? nullptr : &stack.back();
      }
      // True where a further element may come, and so where a close is legal. It is false after a
      // quote mark or a period, so (') and (a . ) are errors.
      bool in_elements = top && ((top->kind == Frame::List && top->state == Frame::Elements) ||
                                 top->kind == Frame::Vector);
      Value v;
      switch (t.kind) {
        case Tok::Value:
          v = std::move(t.value);
          break;
        case Tok::Open:
          stack.emplace_back(Frame::List);
          t = next_token();
          continue;
        case Tok::VectorOpen:
          stack.emplace_back(Frame::Vector);
          t = next_token();
          continue;
        case Tok::Quote:
        case Tok::Quasi:
        case Tok::Unquote:
        case Tok::UnquoteSplicing: {
          stack.emplace_back(Frame::Quoted).quote = quote_symbol(t.kind);
          t = next_token();
          continue;
        }
        case Tok::Close:
          if (!in_elements) fail_read("Poorly formed DATUM: (RIGHT-PAREN)");
          if (top->kind == Frame::List)
            v = top->list();
          else
            v = make_vector(std::move(top->elements));
          stack.pop_back();
          break;
        case Tok::Period:
          // A period is legal only among the elements of a list; #(1 . 2) fails.
          if (in_elements && top->kind == Frame::List) {
            top->state = Frame::FinalTail;
            t = next_token();
            continue;
          }
          fail_read("Poorly formed DATUM: (PERIOD)");
        case Tok::Eof:
          unexpected_eof();
      }
      // v is complete: it goes into the innermost unfinished value.
      while (true) {
        if (stack.empty()) return v;
        Frame& f = stack.back();
        if (f.kind == Frame::Quoted) {
          // Wrapping completes another value, which may itself be quoted, so the loop goes on
          // outward: ''a becomes (QUOTE A), then (QUOTE (QUOTE A)).
          v = list({intern(f.quote), std::move(v)});
          stack.pop_back();
          continue;
        }
        if (f.kind == Frame::Vector) {
          f.elements.push_back(std::move(v));
        } else if (f.state == Frame::FinalTail) {
          // A period right after the open makes the value the whole result.
          f.tail = std::move(v);
          // From now on just a close is accepted, so (a . b c) fails at c.
          f.state = Frame::Close;
        } else {
          f.elements.push_back(std::move(v));
        }
        break;
      }
      t = next_token();
    }
  }

  IStream& s_;
};

}  // namespace

// Catches ReadError alone; a run-time error raised by the stream itself passes through. After a
// failure the stream stands where the fault was noticed, and the next read goes on from there.
ReadResult try_read(IStream& s) {
  try {
    Reader r(s);
    return {r.read_top(), std::nullopt};
  } catch (ReadError& e) {
    return {Value(), std::move(e.message)};
  }
}

Value read(IStream& s) {
  ReadResult r = try_read(s);
  if (r.error) runtime_error_message(ErrorKind::kOther, "READ", *r.error);
  return r.value;
}

Value read_from_string(std::string_view text) {
  // One value is taken and text after it is ignored; blank text gives the end-of-file value.
  StringIStream s{std::string(text)};
  return read(s);
}

Value string_to_number(std::string_view s) { return string_to_number(s, 10); }

Value string_to_number(std::string_view s, int radix) {
  if (radix != 2 && radix != 8 && radix != 10 && radix != 16)
    runtime_error("STRING->NUMBER", "Argument is not a RADIX: ~s", Value(radix));
  std::size_t i = 0;
  char sign = 0;
  // Every leading sign is skipped; the last one is the number's.
  while (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++];
  // Empty text, or nothing but signs, spells no number.
  if (i == s.size()) return kFalse;
  std::string text;
  if (s[i] == '#') {
    // Text with its own base prefix goes to the reader whole, signs included, and the radix
    // argument has no effect: "#xff" is 255 in radix 10 too.
    text = std::string(s);
  } else {
    // The sign goes before the prefix because the reader takes it only there: "-1f" in radix 16
    // becomes -#x1f, which is -31.
    if (sign) text.push_back(sign);
    if (radix == 2) text += "#b";
    if (radix == 8) text += "#o";
    if (radix == 16) text += "#x";
    text += s.substr(i);
  }
  StringIStream in(text);
  ReadResult r = try_read(in);
  if (r.error || !number_p(r.value)) return kFalse;
  // A second read must find the end, so "12 34" gives #F while "12 " gives 12.
  ReadResult rest = try_read(in);
  if (rest.error || !eof_object_p(rest.value)) return kFalse;
  return r.value;
}

}  // namespace caldrakit
