// Characters, strings and symbols: the character classes and cases,
// comparisons with and without case, making, taking apart and searching
// strings, fields of a line, strings to and from symbols and numbers, and
// format.  A character is a byte (0 to 255); the classes and
// the cases are those of ASCII, so a byte above 127 is neither a letter
// nor a digit and has no other case.  The comparisons without case compare
// the lower-case forms.
#include <string>
#include <vector>

#include "core/base_ops.h"
#include "core/ports.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/strings.h"

namespace caldrakit {

namespace {

void check_symbol(const char* op, const Value& v) {
  if (!symbol_p(v)) runtime_error(op, "Argument is not a SYMBOL: ~s", v);
}

std::string substring_of(const char* op, const std::string& s, std::int64_t start, std::int64_t end) {
  // Equal indices give an empty string, even at the very end: of "abc", 3 and 3 pass, while 3 and
  // 4 fail. Without the test, a start past the end would make substr throw.
  if (start < 0 || end < start || std::uint64_t(end) > s.size())
    runtime_error(op, "Index is not in bounds: ~s", list({Value(long(start)), Value(long(end))}));
  return s.substr(std::size_t(start), std::size_t(end - start));
}

bool upper_p(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool lower_p(unsigned char c) { return c >= 'a' && c <= 'z'; }
unsigned char downcase(unsigned char c) { return upper_p(c) ? c - 'A' + 'a' : c; }
unsigned char upcase(unsigned char c) { return lower_p(c) ? c - 'a' + 'A' : c; }

std::string downcased(std::string s) {
  for (char& c : s) c = char(downcase(static_cast<unsigned char>(c)));
  return s;
}

// The byte order of strings, as of characters: unsigned.
int compare_bytes(const std::string& a, const std::string& b) {
  // The common length bounds the scan; "ab" and "abc" agree over 2 bytes, so the lengths decide
  // and the shorter one comes first.
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    // Where char is signed, byte 200 would read as -56 and sort before 'a'; the casts keep it
    // above 127.
    unsigned char x = static_cast<unsigned char>(a[k]), y = static_cast<unsigned char>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The five comparisons, of characters and of strings, with and without case.
struct Comparison {
  const char* name;  // "=?", "<?", ...
  // Takes one signed result, below, at or above zero, so the same five tests serve both the byte
  // differences of characters and the -1, 0 and 1 of compare_bytes.
  bool (*holds)(int order);
};
const Comparison comparisons[] = {
    {"=?", [](int o) { return o == 0; }},  {"<?", [](int o) { return o < 0; }},
    {">?", [](int o) { return o > 0; }},   {"<=?", [](int o) { return o <= 0; }},
    {">=?", [](int o) { return o >= 0; }},
};

void define_comparisons(Operations& ops) {
  for (const Comparison& c : comparisons) {
    // Copied to a local so that each lambda can capture the function pointer by value; a
    // structure's member cannot be captured by its name.
    auto holds = c.holds;
    // Bytes differ by at most 255, so the int subtraction cannot overflow and its sign is the
    // order: 'a' against 'c' is 97 - 99 = -2, for which <? and <=? hold.
    ops.define(std::string("char") + c.name, {"char1", "char2"},
               [holds](CharArg a, CharArg b) { return holds(int(a.c) - int(b.c)); });
    // Lower-casing matters for order, not just equality: '_' (95) is above 'A' (65), but without
    // case it is compared with 'a' (97) and comes first.
    ops.define(std::string("char-ci") + c.name, {"char1", "char2"},
               [holds](CharArg a, CharArg b) { return holds(int(downcase(a.c)) - int(downcase(b.c))); });
    // string=? and string<? are defined with the other strings, below.
    if (std::string(c.name) != "=?" && std::string(c.name) != "<?")
      ops.define(std::string("string") + c.name, {"string1", "string2"},
                 [holds](std::string a, std::string b) { return holds(compare_bytes(a, b)); });
    ops.define(std::string("string-ci") + c.name, {"string1", "string2"}, [holds](std::string a, std::string b) {
      return holds(compare_bytes(downcased(std::move(a)), downcased(std::move(b))));
    });
  }
}

Value chars_to_string(std::span<const Value> chars, std::string_view op) {
  std::string s;
  for (const Value& c : chars) s += char(Arg<CharArg>::from(c, op).c);
  return make_string(std::move(s));
}

}  // namespace

void register_char_string_operations(Operations& ops) {
  // Characters.
  ops.define("char->integer", {"char"}, [](CharArg c) { return std::int64_t(c.c); });
  // The maker receives the operation's name and returns the operation, which keeps its own copy of
  // the name for its errors.
  define_named(ops, "integer->char", {"n"}, [](const std::string& op) {
    return [op](std::int64_t n) {
      // Tested before the cast to a byte, which would turn 256 into 0 without complaint.
      if (n < 0 || n > 255) runtime_error(op, "Argument is out of range: ~s", Value(long(n)));
      return Value::character(static_cast<unsigned char>(n));
    };
  });
  ops.define("char-alphabetic?", {"char"}, [](CharArg c) { return upper_p(c.c) || lower_p(c.c); });
  ops.define("char-numeric?", {"char"}, [](CharArg c) { return c.c >= '0' && c.c <= '9'; });
  ops.define("char-whitespace?", {"char"}, [](CharArg c) {
    return c.c == ' ' || c.c == '\t' || c.c == '\n' || c.c == '\v' || c.c == '\f' || c.c == '\r';
  });
  ops.define("char-upper-case?", {"letter"}, [](CharArg c) { return upper_p(c.c); });
  ops.define("char-lower-case?", {"letter"}, [](CharArg c) { return lower_p(c.c); });
  ops.define("char-upcase", {"char"}, [](CharArg c) { return Value::character(upcase(c.c)); });
  ops.define("char-downcase", {"char"}, [](CharArg c) { return Value::character(downcase(c.c)); });
  define_comparisons(ops);

  // Strings.
  define_raw_named(ops, "string", {"chars"}, 0, -1,
                   [](const std::string& op) { return [op](std::span<const Value> a) { return chars_to_string(a, op); }; });
  define_raw_named(ops, "make-string", {"k", "char"}, 1, 2, [](const std::string& op) {
    return [op](std::span<const Value> a) {
      std::int64_t k = Arg<std::int64_t>::from(a[0], op);
      // A negative k has to stop here: cast to std::size_t, -1 would become the largest length the
      // type can hold.
      if (k < 0) runtime_error(op, "Argument is not a non-negative INTEGER: ~s", a[0]);
      unsigned char fill = a.size() > 1 ? Arg<CharArg>::from(a[1], op).c : ' ';
      return make_string(std::string(std::size_t(k), char(fill)));
    };
  });
  define_named(ops, "string-ref", {"string", "k"}, [](const std::string& op) {
    return [op](StringArg s, std::int64_t k) {
      // The bounds are checked against the current length before k is cast to an unsigned index,
      // as in string-set! below.
      check_bounds(op, k, s.chars().size());
      return Value::character(static_cast<unsigned char>(s.chars()[std::size_t(k)]));
    };
  });
  define_named(ops, "string-set!", {"string", "k", "char"}, [](const std::string& op) {
    return [op](StringArg s, std::int64_t k, CharArg c) {
      check_bounds(op, k, s.chars().size());
      string_chars_mut(s.v)[std::size_t(k)] = char(c.c);
    };
  });
  ops.define("string-fill!", {"string", "char"}, [](StringArg s, CharArg c) {
    // Assigning through this reference fills the string in place; the length is taken from the
    // string itself, so an empty one stays empty.
    std::string& chars = string_chars_mut(s.v);
    chars.assign(chars.size(), char(c.c));
  });
  ops.define("string-copy", {"string"}, [](std::string s) { return s; });
  ops.define("string->list", {"string"}, [](std::string s) {
    Value out = kNil;
    // cons adds at the front, so the walk runs backwards: for "ab", 'b' is put on the empty list
    // first, then 'a' before it.
    for (auto c = s.rbegin(); c != s.rend(); ++c) out = cons(Value::character(static_cast<unsigned char>(*c)), out);
    return out;
  });
  define_named(ops, "list->string", {"list"}, [](const std::string& op) {
    return [op](ListArg l) {
      std::vector<Value> chars = list_to_vector(l.v);
      return chars_to_string(chars, op);
    };
  });
  ops.define("string-length", {"string"}, [](std::string s) { return std::int64_t(s.size()); });
  ops.define_raw("string-append", {}, 0, -1, [](OperationName self, std::span<const Value> a) {
    std::string out;
    for (const Value& s : a) out += Arg<std::string>::from(s, self.upper);
    return make_string(std::move(out));
  });
  // The three names match s, b and e; the leading OperationName is no argument of the caller but
  // supplies the name for errors.
  ops.define("substring", {"string", "start", "end"},
             [](OperationName self, std::string s, std::int64_t b, std::int64_t e) {
               return substring_of(self.upper, s, b, e);
             });
  ops.define("string=?", {"s1", "s2"}, [](std::string a, std::string b) { return a == b; });
  // std::string orders its characters as unsigned bytes, so this agrees with compare_bytes and
  // with the string comparisons made from the table.
  ops.define("string<?", {"s1", "s2"}, [](std::string a, std::string b) { return a < b; });
  ops.define("string-reverse", {"string"}, [](std::string s) { return string_reverse(s); });
  ops.define("prefix?", {"prefix", "string"}, [](std::string p, std::string s) { return prefix_p(p, s); });
  ops.define("suffix?", {"suffix", "string"}, [](std::string p, std::string s) { return suffix_p(p, s); });
  ops.define("number-of-fields", {"string"}, [](std::string s) { return number_of_fields(s); });
  ops.define("field-ref", {"string", "n"}, [](std::string s, std::int64_t n) { return field_ref(s, n); });
  ops.define("fields", {"string"}, [](std::string s) {
    std::vector<Value> out;
    // f is a non-const reference so that each field can be moved out of the temporary result
    // rather than copied.
    for (std::string& f : fields(s)) out.push_back(make_string(std::move(f)));
    return list_from(out);
  });

  // Strings and symbols.
  ops.define("string->symbol", {"string"}, [](std::string s) { return intern(s); });
  ops.define("symbol->string", {"symbol"}, [](OperationName self, const Value& s) {
    check_symbol(self.upper, s);
    return symbol_name(s);
  });

  // Strings of values, and of a format string's directives.
  ops.define_raw("format", {"destination", "format-string"}, 2, -1, [](OperationName self, std::span<const Value> a) {
    std::string fmt = Arg<std::string>::from(a[1], self.upper);
    // The minimum of 2 arguments in the definition keeps a.begin() + 2 inside the span; with
    // exactly 2, args is empty.
    std::vector<Value> args(a.begin() + 2, a.end());
    // A port is tested first because the check below would refuse it; it is wrapped as an output
    // stream value, while a boolean or a string goes to format unchanged.
    if (output_port_p(a[0])) return format(make_ostream_value(&output_port_stream(a[0], self.upper)), fmt, args);
    if (!(boolean_p(a[0]) || string_p(a[0])))
      runtime_error(self.upper, "Argument is not a BOOLEAN or a STRING: ~s", a[0]);
    return format(a[0], fmt, args);
  });
  // string->number string [radix]: false for a text that is no number.
  define_raw_named(ops, "string->number", {"string", "radix"}, 1, 2, [](const std::string& op) {
    return [op](std::span<const Value> a) {
      std::string s = Arg<std::string>::from(a[0], op);
      if (a.size() == 1) return string_to_number(s);
      // Anything but a fixnum becomes 0, which is no accepted radix, so one test refuses both 3
      // and a non-integer; the message still shows the value given.
      std::int64_t radix = a[1].is_fixnum() ? a[1].fixnum_value() : 0;
      if (radix != 2 && radix != 8 && radix != 10 && radix != 16) runtime_error(op, "Argument is not a RADIX: ~s", a[1]);
      return string_to_number(s, int(radix));
    };
  });
}

}  // namespace caldrakit
