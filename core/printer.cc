#include "core/printer.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/exit.h"

namespace caldrakit {

namespace {
// A failed write or flush of a stream, naming standard output as "-".
[[noreturn]] void write_failed(std::FILE* f) {
  if (f == stdout) standard_output_write_failed(errno);
  runtime_error_message(ErrorKind::kFile, "WRITE-CHAR", std::strerror(errno ? errno : EIO));
}
}  // namespace

void FileOStream::put_raw(char c) {
  errno = 0;
  if (std::fputc(static_cast<unsigned char>(c), f_) == EOF && !stderr_) write_failed(f_);
}

// Standard error's own failures cannot be reported anywhere.
void FileOStream::flush() {
  errno = 0;
  if (std::fflush(f_) != 0 && !stderr_) write_failed(f_);
}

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

// The text of a value that holds no other values.
void write_atom(const Value& v, OStream& s, bool readable) {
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

// Writing, measuring and laying out walk a value with a stack of pending
// steps on the heap, so that a deeply nested value (one read back from a
// file or a peer, say) cannot overflow the C stack.
struct Step {
  enum Kind {
    Whole,      // the value v, from its start
    ListRest,   // the rest v of a list whose elements so far are written
    VectorRest, // the elements of vector v from index i
    Close,      // ")"
  } kind;
  Value v;
  std::size_t i = 0;
  int column = 0;  // pretty-write: the column where the list began
};

// The pairs and vectors of a value that hold it (or each other) in a
// cycle, each with its label once one is written (-1 before).
using Labels = std::unordered_map<const Object*, long>;

bool compound_p(const Value& v) { return pair_p(v) || vector_p(v); }

// Whether a walk of every pair and vector of v ends within a small budget:
// then v holds no cycle, as a cycle would make the walk endless.
bool small_without_cycles(const Value& value) {
  std::size_t budget = 4096;
  std::vector<const Value*> todo{&value};
  while (!todo.empty()) {
    const Value& v = *todo.back();
    todo.pop_back();
    if (pair_p(v)) {
      if (--budget == 0) return false;
      todo.push_back(&cdr(v));
      todo.push_back(&car(v));
    } else if (vector_p(v)) {
      if (--budget == 0) return false;
      for (const Value& x : vector_elements(v)) todo.push_back(&x);
    }
  }
  return true;
}

// The pairs and vectors that a depth-first walk of v (car before cdr,
// elements in order, as the text is written) reaches again while it is
// still inside them.  Every cycle holds one of them.
Labels cycle_targets(const Value& value) {
  enum : std::uint8_t { Inside = 1, Done = 2 };
  std::unordered_map<const Object*, std::uint8_t> state;
  Labels targets;
  struct Visit {
    const Value* v;
    std::size_t next;  // the next child to look at
  };
  std::vector<Visit> path;
  auto enter = [&](const Value& v) {
    if (!compound_p(v)) return;
    auto [it, added] = state.emplace(v.object(), Inside);
    if (added) path.push_back({&v, 0});
    else if (it->second == Inside) targets.emplace(v.object(), -1);
  };
  enter(value);
  while (!path.empty()) {
    Visit& top = path.back();
    const Value& v = *top.v;
    const Value* child = nullptr;
    if (pair_p(v)) {
      if (top.next < 2) child = top.next == 0 ? &car(v) : &cdr(v);
    } else {
      const auto& elements = vector_elements(v);
      if (top.next < elements.size()) child = &elements[top.next];
    }
    if (!child) {
      state[v.object()] = Done;
      path.pop_back();
      continue;
    }
    ++top.next;
    enter(*child);
  }
  return targets;
}

// Writes v; with labels, a value of a cycle is written "#n=" before its
// text the first time and "#n#" in place of it after.
void write_value(const Value& value, OStream& s, bool readable, Labels* labels = nullptr) {
  long next_label = 0;
  auto labelled = [&](const Value& v) { return labels && compound_p(v) && labels->count(v.object()) != 0; };
  std::vector<Step> todo;
  todo.push_back({Step::Whole, value});
  while (!todo.empty()) {
    Step step = std::move(todo.back());
    todo.pop_back();
    const Value& v = step.v;
    switch (step.kind) {
      case Step::Whole:
        if (labelled(v)) {
          long& label = labels->at(v.object());
          if (label >= 0) {
            s.put('#');
            s.put(std::to_string(label));
            s.put('#');
            break;
          }
          label = next_label++;
          s.put('#');
          s.put(std::to_string(label));
          s.put('=');
        }
        if (pair_p(v)) {
          if (readable && !labelled(cdr(v))) {
            if (const char* prefix = quote_prefix(v)) {
              s.put(prefix);
              todo.push_back({Step::Whole, car(cdr(v))});
              break;
            }
          }
          s.put('(');
          todo.push_back({Step::ListRest, cdr(v)});
          todo.push_back({Step::Whole, car(v)});
        } else if (vector_p(v)) {
          s.put("#(");
          todo.push_back({Step::VectorRest, v, 0});
        } else {
          write_atom(v, s, readable);
        }
        break;
      case Step::ListRest:
        if (pair_p(v) && !labelled(v)) {
          s.put(' ');
          todo.push_back({Step::ListRest, cdr(v)});
          todo.push_back({Step::Whole, car(v)});
        } else if (null_p(v)) {
          s.put(')');
        } else {
          s.put(" . ");
          todo.push_back({Step::Close, Value()});
          todo.push_back({Step::Whole, v});
        }
        break;
      case Step::VectorRest: {
        const auto& elements = vector_elements(v);
        if (step.i < elements.size()) {
          if (step.i > 0) s.put(' ');
          todo.push_back({Step::VectorRest, v, step.i + 1});
          todo.push_back({Step::Whole, elements[step.i]});
        } else {
          s.put(')');
        }
        break;
      }
      case Step::Close:
        s.put(')');
        break;
    }
  }
}

// The text of a value in a message: a value that holds itself is written
// with labels, so that its text ends.
void write_in_message(const Value& v, OStream& s, bool readable) {
  if (small_without_cycles(v)) {
    write_value(v, s, readable);
    return;
  }
  Labels labels = cycle_targets(v);
  write_value(v, s, readable, labels.empty() ? nullptr : &labels);
}

// Whether v's one-line text (quote lists at full length) is at most `room`
// characters long; counting stops as soon as the room is exceeded.
bool fits(const Value& value, long room) {
  long n = 0;
  std::vector<Step> todo;
  todo.push_back({Step::Whole, value});
  while (!todo.empty() && n <= room) {
    Step step = std::move(todo.back());
    todo.pop_back();
    const Value& v = step.v;
    switch (step.kind) {
      case Step::Whole:
        if (pair_p(v)) {
          n += 1;  // "("
          todo.push_back({Step::ListRest, cdr(v)});
          todo.push_back({Step::Whole, car(v)});
        } else if (vector_p(v)) {
          n += 2;  // "#("
          todo.push_back({Step::VectorRest, v, 0});
        } else {
          StringOStream t;
          write_atom(v, t, true);
          n += long(t.str().size());
        }
        break;
      case Step::ListRest:
        if (pair_p(v)) {
          n += 1;
          todo.push_back({Step::ListRest, cdr(v)});
          todo.push_back({Step::Whole, car(v)});
        } else if (null_p(v)) {
          n += 1;
        } else {
          n += 3 + 1;  // " . " and ")"
          todo.push_back({Step::Whole, v});
        }
        break;
      case Step::VectorRest: {
        const auto& elements = vector_elements(v);
        if (step.i < elements.size()) {
          if (step.i > 0) n += 1;
          todo.push_back({Step::VectorRest, v, step.i + 1});
          todo.push_back({Step::Whole, elements[step.i]});
        } else {
          n += 1;
        }
        break;
      }
      case Step::Close:
        break;
    }
  }
  return n <= room;
}

void spaces(OStream& s, int n) {
  for (int i = 0; i < n; ++i) s.put(' ');
}

// The 80-column layout: each value is laid out at the column where it
// starts; one that does not fit in the room left is broken, one element a
// line, the further elements two columns right of its "(".
void pretty(const Value& value, OStream& s) {
  std::vector<Step> todo;
  todo.push_back({Step::Whole, value});
  while (!todo.empty()) {
    Step step = std::move(todo.back());
    todo.pop_back();
    const Value& v = step.v;
    switch (step.kind) {
      case Step::Whole: {
        int k = s.column();
        if (fits(v, long(s.width()) - k)) {
          write_value(v, s, true);
        } else if (pair_p(v)) {
          s.put('(');
          todo.push_back({Step::ListRest, cdr(v), 0, k});
          todo.push_back({Step::Whole, car(v)});
        } else if (vector_p(v)) {
          // "#" and then the list of its elements, one column further right.
          s.put('#');
          const auto& elements = vector_elements(v);
          if (elements.empty()) {
            s.put("()");
            break;
          }
          Value as_list = list_from(elements);
          s.put('(');
          todo.push_back({Step::ListRest, cdr(as_list), 0, k + 1});
          todo.push_back({Step::Whole, car(as_list)});
        } else {
          write_value(v, s, true);
        }
        break;
      }
      case Step::ListRest:
        if (pair_p(v)) {
          s.put('\n');
          spaces(s, step.column + 2);
          todo.push_back({Step::ListRest, cdr(v), 0, step.column});
          todo.push_back({Step::Whole, car(v)});
        } else if (null_p(v)) {
          s.put(')');
        } else {
          s.put('\n');
          spaces(s, step.column + 2);
          s.put(". ");
          todo.push_back({Step::Close, Value()});
          todo.push_back({Step::Whole, v});
        }
        break;
      case Step::Close:
        s.put(')');
        break;
      case Step::VectorRest:  // the layout breaks a vector as the list of its elements
        break;
    }
  }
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

namespace {
// printf of one double under a format with a precision, at any length.
std::string printf_double(const char* format, int precision, double value) {
  int n = std::snprintf(nullptr, 0, format, precision, value);
  std::string text(std::size_t(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, precision, value);
  text.resize(std::size_t(n));
  return text;
}
}  // namespace

std::string number_to_string(const Value& x, const Value& d) {
  const char* op = "NUMBER->STRING";
  if (!number_p(x)) value_error(op, "Argument is not a NUMBER: ~s", x);
  if (d.is_fixnum()) {
    std::int64_t base = d.fixnum_value();
    if (base == 10) return write_to_string(x);
    if (base == 2 || base == 8 || base == 16) {
      // Digits in a base are those of an exact integer only.
      if (!x.is_fixnum()) value_error(op, "Argument is not an INTEGER: ~s", x);
      std::int64_t n = x.fixnum_value();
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
      // An integer has no sign: -0.4 rounds to 0, not "-0".
      double rounded = std::nearbyint(value);
      if (rounded == 0.0) rounded = 0.0;
      return printf_double("%.*f", 0, rounded);
    }
    if (pair_p(cdr(d)) && null_p(cdr(cdr(d))) && car(cdr(d)).is_fixnum()) {
      std::int64_t n = car(cdr(d)).fixnum_value();
      if (kind == "FIX" && n >= 0) return printf_double("%.*f", int(n), value);
      if (kind == "SCI" && n >= 1) return printf_double("%.*e", int(n - 1), value);
    }
  }
  value_error(op, "Argument is not a RADIX or FORMAT DESCRIPTOR: ~s", d);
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
    if (i + 1 == fmt.size()) value_error("FORMAT", "FORM ends with a ~~:  ~s", fmt_value);
    char d = fmt[++i];
    switch (d) {
      case 'a':
      case 'A':
      case 's':
      case 'S':
      case 'c':
      case 'C': {
        if (next >= args.size()) value_error("FORMAT", "Too few ARGUMENTS for ~s", fmt_value);
        const Value& a = args[next++];
        if (d == 'a' || d == 'A') {
          write_in_message(a, out, false);
        } else if (d == 's' || d == 'S') {
          write_in_message(a, out, true);
        } else {
          if (!char_p(a)) value_error("FORMAT", "Argument is not a CHARACTER: ~s", a);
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
        value_error("FORMAT", "Unrecognized OUTPUT DESCRIPTOR in ~s", fmt_value);
    }
  }
  if (next < args.size()) value_error("FORMAT", "Too many ARGUMENTS for ~s", fmt_value);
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
  value_error("FORMAT", "Illegal arguments: ~s", list_from(all));
}

}  // namespace caldrakit
