#include "core/printer.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/error.h"

namespace caldrakit {

void FileOStream::put_raw(char c) {
  if (!stderr_ && f_ == stdout) {
    // nothing special: stdout is flushed before stderr is written
  }
  if (std::fputc(static_cast<unsigned char>(c), f_) == EOF)
    runtime_error_message("WRITE-CHAR", std::strerror(errno));
}

void FileOStream::flush() { std::fflush(f_); }

OStream& standard_output() {
  static FileOStream* s = new FileOStream(stdout);
  return *s;
}
OStream& standard_error() {
  struct StderrStream : FileOStream {
    StderrStream() : FileOStream(stderr, true) {}
    void put_raw(char c) override {
      flush_stdout();
      FileOStream::put_raw(c);
    }
  };
  static StderrStream* s = new StderrStream();
  return *s;
}

namespace {
struct OStreamObject : Opaque {
  OStream* stream;
  explicit OStreamObject(OStream* s) : stream(s) {}
};

bool is_symbol_constituent(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!$%&*/:<=>?^_~.+-", c) != nullptr && c != 0;
}

void write_symbol(const std::string& name, OStream& s) {
  if (name == "+" || name == "-") {
    s.put(name);
    return;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool escape = !is_symbol_constituent(c);
    if (i == 0 && ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-')) escape = true;
    if (escape) s.put('\\');
    s.put(static_cast<char>(c));
  }
}

void write_char(unsigned char c, OStream& s) {
  switch (c) {
    case 9:
      s.put("#\\tab");
      return;
    case 10:
      s.put("#\\newline");
      return;
    case 12:
      s.put("#\\formfeed");
      return;
    case 13:
      s.put("#\\return");
      return;
    case 32:
      s.put("#\\space");
      return;
    default:
      if (c >= 33 && c <= 126) {
        s.put("#\\");
        s.put(static_cast<char>(c));
      } else {
        s.put("#\\???");
      }
  }
}

// The prefix of a two-element list that write abbreviates, or nullptr.
const char* quote_prefix(const Value& v) {
  if (!pair_p(v)) return nullptr;
  const Value& head = car(v);
  const Value& tail = cdr(v);
  if (!symbol_p(head) || !pair_p(tail) || !null_p(cdr(tail))) return nullptr;
  const std::string& n = symbol_name(head);
  if (n == "QUOTE") return "'";
  if (n == "QUASIQUOTE") return "`";
  if (n == "UNQUOTE") return ",";
  if (n == "UNQUOTE-SPLICING") return ",@";
  return nullptr;
}

void write_value(const Value& v, OStream& s, bool readable);

void write_list(const Value& v, OStream& s, bool readable) {
  s.put('(');
  write_value(car(v), s, readable);
  Value p = cdr(v);
  while (pair_p(p)) {
    s.put(' ');
    write_value(car(p), s, readable);
    p = cdr(p);
  }
  if (!null_p(p)) {
    s.put(" . ");
    write_value(p, s, readable);
  }
  s.put(')');
}

void write_value(const Value& v, OStream& s, bool readable) {
  switch (v.type()) {
    case Type::Fixnum:
      s.put(std::to_string(v.fixnum_value()));
      return;
    case Type::Flonum:
      s.put(flonum_to_string(flonum_value(v)));
      return;
    case Type::String:
      if (!readable) {
        s.put(string_chars(v));
        return;
      }
      s.put('"');
      for (char c : string_chars(v)) {
        if (c == '"' || c == '\\') s.put('\\');
        s.put(c);
      }
      s.put('"');
      return;
    case Type::Character:
      if (readable)
        write_char(v.char_value(), s);
      else
        s.put(static_cast<char>(v.char_value()));
      return;
    case Type::Symbol:
      if (readable)
        write_symbol(symbol_name(v), s);
      else
        s.put(symbol_name(v));
      return;
    case Type::True:
      s.put("#T");
      return;
    case Type::False:
      s.put("#F");
      return;
    case Type::Null:
      s.put("()");
      return;
    case Type::Pair:
      if (readable) {
        if (const char* prefix = quote_prefix(v)) {
          s.put(prefix);
          write_value(car(cdr(v)), s, readable);
          return;
        }
      }
      write_list(v, s, readable);
      return;
    case Type::Vector: {
      s.put("#(");
      bool first = true;
      for (const Value& e : vector_elements(v)) {
        if (!first) s.put(' ');
        first = false;
        write_value(e, s, readable);
      }
      s.put(')');
      return;
    }
    case Type::Procedure:
      s.put("#*PROCEDURE*");
      return;
    case Type::EndOfFile:
      s.put("#*END-OF-FILE*");
      return;
    case Type::Undefined:
      s.put("#*UNDEFINED*");
      return;
    default:
      s.put("#*??????*");
      return;
  }
}

// The length of v's one-line text (quote lists at full length), counting
// stopped as soon as it exceeds `room`.
long measure(const Value& v, long room) {
  switch (v.type()) {
    case Type::Pair: {
      long n = 1;  // "("
      n += measure(car(v), room - n);
      Value p = cdr(v);
      while (pair_p(p) && n <= room) {
        n += 1;
        n += measure(car(p), room - n);
        p = cdr(p);
      }
      if (n > room) return n;
      if (!null_p(p)) {
        n += 3;
        n += measure(p, room - n);
      }
      return n + 1;
    }
    case Type::Vector: {
      long n = 2;  // "#("
      bool first = true;
      for (const Value& e : vector_elements(v)) {
        if (n > room) return n;
        if (!first) n += 1;
        first = false;
        n += measure(e, room - n);
      }
      return n + 1;
    }
    default: {
      StringOStream t;
      write_value(v, t, true);
      return long(t.str().size());
    }
  }
}

void spaces(OStream& s, int n) {
  for (int i = 0; i < n; ++i) s.put(' ');
}

void pretty_list(const std::vector<Value>* elements, const Value* list, OStream& s);

void pretty(const Value& v, OStream& s) {
  int k = s.column();
  long room = long(s.width()) - k;
  if (measure(v, room) <= room) {
    write_value(v, s, true);
    return;
  }
  if (pair_p(v)) {
    pretty_list(nullptr, &v, s);
  } else if (vector_p(v)) {
    s.put('#');
    const auto& elements = vector_elements(v);
    if (elements.empty()) {
      s.put("()");
      return;
    }
    // The list of the elements, now starting one column further right.
    Value as_list = list_from(elements);
    pretty(as_list, s);
  } else {
    write_value(v, s, true);
  }
}

void pretty_list(const std::vector<Value>*, const Value* list, OStream& s) {
  int k = s.column();
  s.put('(');
  pretty(car(*list), s);
  Value p = cdr(*list);
  while (pair_p(p)) {
    s.put('\n');
    spaces(s, k + 2);
    pretty(car(p), s);
    p = cdr(p);
  }
  if (!null_p(p)) {
    s.put('\n');
    spaces(s, k + 2);
    s.put(". ");
    pretty(p, s);
  }
  s.put(')');
}

}  // namespace

Value make_ostream_value(OStream* s) { return Value::adopt(new OStreamObject(s)); }
OStream* ostream_of(const Value& v) {
  if (!v.is(Type::Opaque)) return nullptr;
  auto* o = dynamic_cast<OStreamObject*>(static_cast<Opaque*>(v.object()));
  return o ? o->stream : nullptr;
}

void write(const Value& v, OStream& s) { write_value(v, s, true); }
void display(const Value& v, OStream& s) { write_value(v, s, false); }
void newline(OStream& s) { s.put('\n'); }
void pretty_write(const Value& v, OStream& s) { pretty(v, s); }

std::string write_to_string(const Value& v) {
  StringOStream s;
  write_value(v, s, true);
  return s.take();
}
std::string display_to_string(const Value& v) {
  StringOStream s;
  write_value(v, s, false);
  return s.take();
}

std::string flonum_to_string(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.16g", d);
  std::string t = buf;
  if (t.find('.') == std::string::npos && t.find('e') == std::string::npos) t += '.';
  return t;
}

std::string number_to_string(const Value& x, const Value& d) {
  if (!number_p(x)) runtime_error("NUMBER->STRING", "Argument is not a NUMBER: ~s", x);
  char buf[512];
  if (d.is_fixnum()) {
    std::int64_t base = d.fixnum_value();
    if (base == 10) return write_to_string(x);
    if (base == 2 || base == 8 || base == 16) {
      std::int64_t n = x.is_fixnum() ? x.fixnum_value() : std::int64_t(number_value(x));
      bool negative = n < 0;
      std::uint64_t u = negative ? std::uint64_t(-n) : std::uint64_t(n);
      std::string digits;
      do {
        digits.insert(digits.begin(), "0123456789abcdef"[u % base]);
        u /= base;
      } while (u != 0);
      return negative ? "-" + digits : digits;
    }
  } else if (pair_p(d) && symbol_p(car(d))) {
    const std::string& kind = symbol_name(car(d));
    double value = number_value(x);
    if (kind == "INT" && null_p(cdr(d))) {
      std::snprintf(buf, sizeof buf, "%.0f", std::nearbyint(value));
      return buf;
    }
    if (pair_p(cdr(d)) && null_p(cdr(cdr(d))) && car(cdr(d)).is_fixnum()) {
      std::int64_t n = car(cdr(d)).fixnum_value();
      if (kind == "FIX" && n >= 0 && n <= 100) {
        std::snprintf(buf, sizeof buf, "%.*f", int(n), value);
        return buf;
      }
      if (kind == "SCI" && n >= 1 && n <= 100) {
        std::snprintf(buf, sizeof buf, "%.*e", int(n - 1), value);
        return buf;
      }
    }
  }
  runtime_error("NUMBER->STRING", "Argument is not a RADIX or FORMAT DESCRIPTOR: ~s", d);
}

namespace {
void format_into(OStream& out, std::string_view fmt, const std::vector<Value>& args) {
  std::size_t next = 0;
  Value fmt_value(fmt);
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '~') {
      out.put(c);
      continue;
    }
    if (i + 1 == fmt.size()) runtime_error("FORMAT", "FORM ends with a ~~:  ~s", fmt_value);
    char d = fmt[++i];
    switch (d) {
      case 'a':
      case 'A':
      case 's':
      case 'S':
      case 'c':
      case 'C': {
        if (next >= args.size()) runtime_error("FORMAT", "Too few ARGUMENTS for ~s", fmt_value);
        const Value& a = args[next++];
        if (d == 'a' || d == 'A') {
          display(a, out);
        } else if (d == 's' || d == 'S') {
          write(a, out);
        } else {
          if (!char_p(a)) runtime_error("FORMAT", "Argument is not a CHARACTER: ~s", a);
          out.put(static_cast<char>(a.char_value()));
        }
        break;
      }
      case '%':
        out.put('\n');
        break;
      case '~':
        out.put('~');
        break;
      default:
        runtime_error("FORMAT", "Unrecognized OUTPUT DESCRIPTOR in ~s", fmt_value);
    }
  }
  if (next < args.size()) runtime_error("FORMAT", "Too many ARGUMENTS for ~s", fmt_value);
}
}  // namespace

std::string format_to_string(std::string_view fmt, const std::vector<Value>& args) {
  StringOStream s;
  format_into(s, fmt, args);
  return s.take();
}

Value format(const Value& destination, std::string_view fmt, const std::vector<Value>& args) {
  if (!destination.truthy()) return make_string(format_to_string(fmt, args));
  if (destination.is(Type::True)) {
    format_into(standard_output(), fmt, args);
    return kFalse;
  }
  if (OStream* s = ostream_of(destination)) {
    format_into(*s, fmt, args);
    return kFalse;
  }
  std::vector<Value> all{destination, Value(fmt)};
  all.insert(all.end(), args.begin(), args.end());
  runtime_error("FORMAT", "Illegal arguments: ~s", list_from(all));
}

}  // namespace caldrakit
