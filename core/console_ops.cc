#include "core/console_ops.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/printer.h"
#include "core/random.h"
#include "core/reader.h"
#include "core/sequences.h"
#include "core/strings.h"
#include "core/utils.h"

namespace caldrakit {

namespace {

// Folds of the generic arithmetic over any number of arguments, checked
// first so that a non-number names the operation.
void check_numbers(const char* op, std::span<const Value> args) {
  for (const Value& a : args)
    if (!number_p(a)) runtime_error(op, "Argument is not a NUMBER: ~s", a);
}

Value fold(const char* op, std::span<const Value> args, Value unit, Value (*f)(const Value&, const Value&)) {
  check_numbers(op, args);
  if (args.empty()) return unit;
  Value acc = args[0];
  for (std::size_t k = 1; k < args.size(); ++k) acc = f(acc, args[k]);
  return acc;
}

// A chain of comparisons, true when every neighbouring pair compares.
Value compare_chain(const char* op, std::span<const Value> args, bool (*f)(const Value&, const Value&)) {
  check_numbers(op, args);
  for (std::size_t k = 1; k < args.size(); ++k)
    if (!f(args[k - 1], args[k])) return kFalse;
  return kTrue;
}

void check_list(const char* op, const Value& l) {
  if (!list_p(l)) runtime_error(op, "Argument is not a LIST: ~s", l);
}
void check_vector(const char* op, const Value& v) {
  if (!vector_p(v)) runtime_error(op, "Argument is not a VECTOR: ~s", v);
}
void check_symbol(const char* op, const Value& v) {
  if (!symbol_p(v)) runtime_error(op, "Argument is not a SYMBOL: ~s", v);
}
void check_index(const char* op, std::int64_t i, std::size_t size) {
  if (i < 0 || std::uint64_t(i) >= size) runtime_error(op, "Index is not in bounds: ~s", Value(long(i)));
}

Value member_by(const char* op, const Value& x, const Value& l, bool (*same)(const Value&, const Value&)) {
  check_list(op, l);
  for (Value p = l; pair_p(p); p = cdr(p))
    if (same(x, car(p))) return p;
  return kFalse;
}

Value assoc_by(const char* op, const Value& x, const Value& alist, bool (*same)(const Value&, const Value&)) {
  check_list(op, alist);
  for (Value p = alist; pair_p(p); p = cdr(p)) {
    const Value& entry = car(p);
    if (!pair_p(entry)) runtime_error(op, "Argument is not a PAIR: ~s", entry);
    if (same(x, car(entry))) return entry;
  }
  return kFalse;
}

std::string substring_of(const char* op, const std::string& s, std::int64_t start, std::int64_t end) {
  if (start < 0 || end < start || std::uint64_t(end) > s.size())
    runtime_error(op, "Index is not in bounds: ~s", list({Value(long(start)), Value(long(end))}));
  return s.substr(std::size_t(start), std::size_t(end - start));
}

}  // namespace

void register_core_operations(Operations& ops) {
  // Arithmetic.
  ops.define_raw("+", {}, 0, -1, [](std::span<const Value> a) { return fold("+", a, Value(0), add); });
  ops.define_raw("*", {}, 0, -1, [](std::span<const Value> a) { return fold("*", a, Value(1), mul); });
  ops.define_raw("-", {}, 1, -1, [](std::span<const Value> a) {
    if (a.size() == 1) {
      check_numbers("-", a);
      return negate(a[0]);
    }
    return fold("-", a, Value(0), sub);
  });
  ops.define_raw("/", {}, 1, -1, [](std::span<const Value> a) {
    if (a.size() == 1) {
      check_numbers("/", a);
      return div(Value(1), a[0]);
    }
    return fold("/", a, Value(1), div);
  });
  ops.define_raw("=", {}, 1, -1, [](std::span<const Value> a) { return compare_chain("=", a, num_eq); });
  ops.define_raw("<", {}, 1, -1, [](std::span<const Value> a) { return compare_chain("<", a, num_lt); });
  ops.define_raw(">", {}, 1, -1, [](std::span<const Value> a) { return compare_chain(">", a, num_gt); });
  ops.define_raw("<=", {}, 1, -1, [](std::span<const Value> a) { return compare_chain("<=", a, num_le); });
  ops.define_raw(">=", {}, 1, -1, [](std::span<const Value> a) { return compare_chain(">=", a, num_ge); });
  ops.define_raw("max", {}, 1, -1, [](std::span<const Value> a) { return fold("MAX", a, Value(), max_number); });
  ops.define_raw("min", {}, 1, -1, [](std::span<const Value> a) { return fold("MIN", a, Value(), min_number); });
  ops.define("quotient", {"n1", "n2"}, [](Num a, Num b) { return quotient(num_to_value(a), num_to_value(b)); });
  ops.define("remainder", {"n1", "n2"}, [](Num a, Num b) { return remainder(num_to_value(a), num_to_value(b)); });
  ops.define("modulo", {"n1", "n2"}, [](Num a, Num b) { return modulo(num_to_value(a), num_to_value(b)); });
  ops.define("abs", {"x"}, [](Num x) { return num_abs(x); });
  ops.define("sqrt", {"x"}, [](Num x) { return sqrt_value(num_to_value(x)); });
  ops.define("sqr", {"x"}, [](Num x) { return x * x; });
  ops.define("round", {"x"}, [](Num x) { return round_value(num_to_value(x)); });
  ops.define("truncate", {"x"}, [](Num x) { return truncate_to_integer(num_to_value(x)); });
  ops.define("exact->inexact", {"x"}, [](Num x) { return to_inexact(x); });
  ops.define("zero?", {"x"}, [](Num x) { return x.v == 0.0; });
  ops.define("positive?", {"x"}, [](Num x) { return x.v > 0.0; });
  ops.define("negative?", {"x"}, [](Num x) { return x.v < 0.0; });

  // Predicates and equality.
  ops.define("number?", {"x"}, [](const Value& x) { return number_p(x); });
  ops.define("integer?", {"x"}, [](const Value& x) { return integer_p(x); });
  ops.define("exact?", {"x"}, [](Num x) { return x.exact; });
  ops.define("inexact?", {"x"}, [](Num x) { return !x.exact; });
  ops.define("null?", {"x"}, [](const Value& x) { return null_p(x); });
  ops.define("pair?", {"x"}, [](const Value& x) { return pair_p(x); });
  ops.define("list?", {"x"}, [](const Value& x) { return list_p(x); });
  ops.define("vector?", {"x"}, [](const Value& x) { return vector_p(x); });
  ops.define("string?", {"x"}, [](const Value& x) { return string_p(x); });
  ops.define("symbol?", {"x"}, [](const Value& x) { return symbol_p(x); });
  ops.define("char?", {"x"}, [](const Value& x) { return char_p(x); });
  ops.define("boolean?", {"x"}, [](const Value& x) { return boolean_p(x); });
  ops.define("procedure?", {"x"}, [](const Value& x) { return procedure_p(x); });
  ops.define("not", {"x"}, [](bool x) { return !x; });
  ops.define("eq?", {"x", "y"}, [](const Value& x, const Value& y) { return eq_p(x, y); });
  ops.define("eqv?", {"x", "y"}, [](const Value& x, const Value& y) { return eqv_p(x, y); });
  ops.define("equal?", {"x", "y"}, [](const Value& x, const Value& y) { return equal_p(x, y); });

  // Lists.
  ops.define("cons", {"x", "y"}, [](const Value& x, const Value& y) { return cons(x, y); });
  ops.define("car", {"pair"}, [](const Value& p) { return car(p); });
  ops.define("cdr", {"pair"}, [](const Value& p) { return cdr(p); });
  ops.define_raw("list", {}, 0, -1, [](std::span<const Value> a) {
    return list_from(std::vector<Value>(a.begin(), a.end()));
  });
  ops.define("length", {"list"}, [](const Value& l) { return std::int64_t(length(l)); });
  ops.define_raw("append", {}, 0, -1, [](std::span<const Value> a) {
    if (a.empty()) return kNil;
    std::vector<Value> elements;
    for (std::size_t k = 0; k + 1 < a.size(); ++k) {
      check_list("APPEND", a[k]);
      for (const Value& x : list_to_vector(a[k])) elements.push_back(x);
    }
    Value out = a.back();
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) out = cons(*it, out);
    return out;
  });
  ops.define("reverse", {"list"}, [](const Value& l) {
    check_list("REVERSE", l);
    Value out = kNil;
    for (Value p = l; pair_p(p); p = cdr(p)) out = cons(car(p), out);
    return out;
  });
  ops.define("list-ref", {"list", "k"}, [](const Value& l, std::int64_t k) {
    check_list("LIST-REF", l);
    check_index("LIST-REF", k, length(l));
    return list_ref(l, std::size_t(k));
  });
  ops.define("list-tail", {"list", "k"}, [](const Value& l, std::int64_t k) {
    check_list("LIST-TAIL", l);
    if (k < 0 || std::uint64_t(k) > length(l)) runtime_error("LIST-TAIL", "Index is not in bounds: ~s", Value(long(k)));
    Value p = l;
    for (std::int64_t i = 0; i < k; ++i) p = cdr(p);
    return p;
  });
  ops.define("first", {"list"}, [](const Value& l) { return car(l); });
  ops.define("second", {"list"}, [](const Value& l) { return car(cdr(l)); });
  ops.define("third", {"list"}, [](const Value& l) { return car(cdr(cdr(l))); });
  ops.define("rest", {"list"}, [](const Value& l) { return cdr(l); });
  ops.define("last", {"list"}, [](const Value& l) {
    check_list("LAST", l);
    if (null_p(l)) runtime_error("LAST", "Argument is not a PAIR: ~s", l);
    return last(l);
  });
  ops.define("but-last", {"list"}, [](const Value& l) {
    check_list("BUT-LAST", l);
    return but_last(l);
  });
  ops.define("sublist", {"list", "start", "end"}, [](const Value& l, std::int64_t s, std::int64_t e) {
    check_list("SUBLIST", l);
    if (s < 0 || e < s || std::uint64_t(e) > length(l))
      runtime_error("SUBLIST", "Index is not in bounds: ~s", list({Value(long(s)), Value(long(e))}));
    return sublist(l, s, e);
  });
  ops.define("memq", {"x", "list"}, [](const Value& x, const Value& l) { return member_by("MEMQ", x, l, eq_p); });
  ops.define("member", {"x", "list"}, [](const Value& x, const Value& l) { return member_by("MEMBER", x, l, equal_p); });
  ops.define("assq", {"x", "alist"}, [](const Value& x, const Value& l) { return assoc_by("ASSQ", x, l, eq_p); });
  ops.define("assoc", {"x", "alist"}, [](const Value& x, const Value& l) { return assoc_by("ASSOC", x, l, equal_p); });
  ops.define("enumerate", {"n"}, [](std::int64_t n) {
    if (n < 0) runtime_error("ENUMERATE", "Argument is not a non-negative INTEGER: ~s", Value(long(n)));
    return enumerate(n);
  });

  // Vectors.
  ops.define_raw("vector", {}, 0, -1, [](std::span<const Value> a) {
    return make_vector(std::vector<Value>(a.begin(), a.end()));
  });
  ops.define_raw("make-vector", {"k", "fill"}, 1, 2, [](std::span<const Value> a) {
    std::int64_t n = Arg<std::int64_t>::from(a[0], "MAKE-VECTOR");
    if (n < 0) runtime_error("MAKE-VECTOR", "Argument is not a non-negative INTEGER: ~s", a[0]);
    return make_vector(std::size_t(n), a.size() > 1 ? a[1] : kFalse);
  });
  ops.define("vector-length", {"vector"}, [](const Value& v) {
    check_vector("VECTOR-LENGTH", v);
    return std::int64_t(vector_length(v));
  });
  ops.define("vector-ref", {"vector", "k"}, [](const Value& v, std::int64_t k) { return vector_ref(v, k); });
  ops.define("vector-set!", {"vector", "k", "x"}, [](const Value& v, std::int64_t k, const Value& x) {
    vector_set(v, k, x);
  });
  ops.define("vector->list", {"vector"}, [](const Value& v) {
    check_vector("VECTOR->LIST", v);
    return list_from(vector_elements(v));
  });
  ops.define("list->vector", {"list"}, [](const Value& l) { return make_vector(list_to_vector(l)); });
  ops.define("subvector", {"vector", "start", "end"}, [](const Value& v, std::int64_t s, std::int64_t e) {
    check_vector("SUBVECTOR", v);
    if (s < 0 || e < s || std::uint64_t(e) > vector_length(v))
      runtime_error("SUBVECTOR", "Index is not in bounds: ~s", list({Value(long(s)), Value(long(e))}));
    return subvector(v, s, e);
  });
  ops.define("enumerate-vector", {"n"}, [](std::int64_t n) {
    if (n < 0) runtime_error("ENUMERATE-VECTOR", "Argument is not a non-negative INTEGER: ~s", Value(long(n)));
    return enumerate_vector(n);
  });

  // Strings and symbols.
  ops.define("string-length", {"string"}, [](std::string s) { return std::int64_t(s.size()); });
  ops.define_raw("string-append", {}, 0, -1, [](std::span<const Value> a) {
    std::string out;
    for (const Value& s : a) out += Arg<std::string>::from(s, "STRING-APPEND");
    return make_string(std::move(out));
  });
  ops.define("substring", {"string", "start", "end"}, [](std::string s, std::int64_t b, std::int64_t e) {
    return substring_of("SUBSTRING", s, b, e);
  });
  ops.define("string=?", {"s1", "s2"}, [](std::string a, std::string b) { return a == b; });
  ops.define("string<?", {"s1", "s2"}, [](std::string a, std::string b) { return a < b; });
  ops.define("string->symbol", {"string"}, [](std::string s) { return intern(s); });
  ops.define("symbol->string", {"symbol"}, [](const Value& s) {
    check_symbol("SYMBOL->STRING", s);
    return symbol_name(s);
  });
  ops.define_raw("number->string", {"number", "radix"}, 1, 2, [](std::span<const Value> a) {
    check_numbers("NUMBER->STRING", a.first(1));
    return make_string(a.size() > 1 ? number_to_string(a[0], a[1]) : number_to_string(a[0]));
  });
  ops.define("string->number", {"string"}, [](std::string s) { return string_to_number(s); });
  ops.define("string-reverse", {"string"}, [](std::string s) { return string_reverse(s); });
  ops.define("prefix?", {"prefix", "string"}, [](std::string p, std::string s) { return prefix_p(p, s); });
  ops.define("suffix?", {"suffix", "string"}, [](std::string p, std::string s) { return suffix_p(p, s); });
  ops.define("number-of-fields", {"string"}, [](std::string s) { return number_of_fields(s); });
  ops.define("field-ref", {"string", "n"}, [](std::string s, std::int64_t n) { return field_ref(s, n); });
  ops.define("fields", {"string"}, [](std::string s) {
    std::vector<Value> out;
    for (std::string& f : fields(s)) out.push_back(make_string(std::move(f)));
    return list_from(out);
  });
  ops.define_raw("format", {"destination", "format-string"}, 2, -1, [](std::span<const Value> a) {
    std::string fmt = Arg<std::string>::from(a[1], "FORMAT");
    if (!(boolean_p(a[0]) || string_p(a[0])))
      runtime_error("FORMAT", "Argument is not a BOOLEAN or a STRING: ~s", a[0]);
    return format(a[0], fmt, std::vector<Value>(a.begin() + 2, a.end()));
  });

  // Writing values to standard output.
  ops.define("write", {"x"}, [](const Value& x) { write(x); });
  ops.define("display", {"x"}, [](const Value& x) { display(x); });
  ops.define("newline", {}, [] { newline(); });

  // Text-line files and value files.
  ops.define("read-file", {"pathname"}, [](std::string p) { return read_file(p); });
  ops.define("write-file", {"lines", "pathname"}, [](const Value& lines, std::string p) {
    check_list("WRITE-FILE", lines);
    for (const Value& line : list_to_vector(lines))
      if (!string_p(line)) runtime_error("WRITE-FILE", "Argument is not a STRING: ~s", line);
    return write_file(lines, p);
  });
  ops.define("read-object-from-file", {"pathname"}, [](std::string p) { return read_object_from_file(p); });
  ops.define("write-object-to-file", {"object", "pathname"}, [](const Value& v, std::string p) {
    write_object_to_file(v, p);
  });
  ops.define("read-from-string", {"string"}, [](std::string s) { return read_from_string(s); });
  ops.define("write-to-string", {"x"}, [](const Value& x) { return write_to_string(x); });

  // Pathnames and the process.
  ops.define("strip-extension", {"pathname"}, [](std::string p) { return strip_extension(p); });
  ops.define("default-extension", {"pathname", "extension"}, [](std::string p, std::string e) {
    return default_extension(p, e);
  });
  ops.define("replace-extension", {"pathname", "extension"}, [](std::string p, std::string e) {
    return replace_extension(p, e);
  });
  ops.define("usleep", {"n"}, [](std::int64_t n) { usleep(n); });
  ops.define_raw("exit", {"status"}, 0, 1, [](std::span<const Value> a) -> Value {
    int status = a.empty() ? 0 : int(Arg<std::int64_t>::from(a[0], "EXIT"));
    close_stdout();
    std::exit(status);
  });

  // Globals of the core library and the numerics.
  ops.define_variable("*panic?*", &panic_p);
  ops.define_variable("*fail?*", &fail_p);
  ops.define_variable("*epsilon*", &epsilon);
  ops.define_global("*program*", [] { return program; });
  ops.define_global("*tmp*", [] { return Value(tmp_); });
  ops.define_global("pi", [] { return make_flonum(pi); });
}

}  // namespace caldrakit
